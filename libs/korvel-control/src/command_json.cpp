// The object form of a decoded command, for diagnostics and tools.

#include <type_traits>

#include "korvel_control/command.hpp"

namespace korvel_control {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;

// Tells Writer whether a field is a std::optional. Only the exact type std::optional<T> matches,
// and that suffices because Writer deduces T from a const T& parameter, which strips const and the
// reference first.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// One overload per leaf type that a command field can hold. The scalar overloads rely on exact
// type matches. A const char* would choose bool here, since a pointer converts to bool before it
// converts to std::string, so text has to arrive as std::string.
Value value_of(bool v) { return v; }
Value value_of(std::uint32_t v) { return v; }
Value value_of(std::int32_t v) { return v; }
Value value_of(std::int64_t v) { return v; }
Value value_of(std::uint64_t v) { return v; }
Value value_of(float v) { return v; }
Value value_of(const std::string& v) { return v; }
Value value_of(const view::Target& v) { return view::to_json(v); }
Value value_of(const view::View& v) { return view::to_json(v); }
Value value_of(const viewpoint::Viewpoint& v) { return viewpoint::to_json(v); }
Value value_of(const navigation::Navigation& v) { return navigation::to_json(v); }
Value value_of(const measure::MeasureAction& v) { return measure::to_json(v); }
Value value_of(const still::StillOptions& v) { return still::to_json(v); }
Value value_of(const shadow::ShadowQuality& v) { return shadow::to_json(v); }
// The enumerations are written as what their name functions return, not as their numeric values.
Value value_of(choices::Background v) { return choices::name(v); }
Value value_of(choices::ExportFormat v) { return choices::name(v); }
Value value_of(query::GroupBy v) { return query::name(v); }
// Converts each element through the overloads above, so a size of {800, 600} becomes [800, 600].
// The overloads for built-in types must stay above this template: argument-dependent lookup finds
// nothing for a float or an integer, so only those already declared are seen.
template <class T, std::size_t N>
Value value_of(const std::array<T, N>& values) {
    Array a;
    for (const T& v : values) a.push_back(value_of(v));
    return a;
}
// Stands after the array overload so that a vector of arrays resolves to it. An empty vector
// yields an empty array, so its key still appears in the output, unlike that of an unset optional.
template <class T>
Value value_of(const std::vector<T>& values) {
    Array a;
    a.reserve(values.size());
    for (const T& v : values) a.push_back(value_of(v));
    return a;
}

// Collects the members of one command object. Each call adds one key and returns the writer, which
// lets fields() chain its calls. A key given twice keeps the last value, so a field must not be
// called "op", or it would replace the operation name.
class Writer {
public:
    explicit Writer(std::string_view op) { out_.insert_or_assign("op", Value(op)); }
    template <class T>
    Writer& operator()(std::string_view key, const T& field) {
        // The test has to be if constexpr, because *field would not compile for a plain bool or
        // integer.
        if constexpr (is_optional<T>::value) {
            // This asks whether the optional holds a value, not what the value is. An unset
            // optional leaves its key out instead of writing null, while an optional bool holding
            // false is still written: shadows set to false gives "shadows": false.
            if (field) out_.insert_or_assign(std::string(key), value_of(*field));
        } else {
            out_.insert_or_assign(std::string(key), value_of(field));
        }
        return *this;
    }
    // Moves the object out, so call it once and last; the writer has no usable content afterwards.
    Value done() { return std::move(out_); }

private:
    Object out_;
};

using C = Command;

// Picks the branch for the exact type V at compile time. The other branches are discarded without
// being instantiated, which is why each can name members that V lacks. A member added to a variant
// that already has a branch is not noticed by the compiler and must be added to that branch by
// hand.
template <class V>
void fields(Writer& w, const V& v) {
    if constexpr (std::is_same_v<V, C::List>) {
        w("session", v.session)("offset", v.offset)("limit", v.limit);
    } else if constexpr (std::is_same_v<V, C::Open>) {
        w("path", v.path)("target", v.target);
    } else if constexpr (std::is_same_v<V, C::Activate>) {
        w("session", v.session)("target", v.target);
    } else if constexpr (std::is_same_v<V, C::Navigate>) {
        w("action", v.action);
    } else if constexpr (std::is_same_v<V, C::ViewSet>) {
        w("view", v.view);
    } else if constexpr (std::is_same_v<V, C::Viewpoint>) {
        w("home", v.home);
    } else if constexpr (std::is_same_v<V, C::ViewpointSet>) {
        w("viewpoint", v.viewpoint);
    } else if constexpr (std::is_same_v<V, C::Viewport>) {
        w("size", v.size);
    } else if constexpr (std::is_same_v<V, C::RenderOptions>) {
        // The four switches are lifted out of v.options to the top level, the same flat layout
        // that read_render_options takes them from.
        w("instancing", v.options.instancing)("frustum_culling", v.options.frustum_culling);
        w("occlusion_culling", v.options.occlusion_culling)("mipmaps", v.options.mipmaps);
    } else if constexpr (std::is_same_v<V, C::Lighting>) {
        w("lit", v.lit);
    } else if constexpr (std::is_same_v<V, C::Environment>) {
        w("enhanced_shading", v.enhanced_shading)("background", v.background)("sun", v.sun);
        w("shadows", v.shadows)("quality", v.quality)("reset", v.reset);
    } else if constexpr (std::is_same_v<V, C::Sunlight>) {
        w("instant", v.instant)("follow", v.follow)("summer_time", v.summer_time);
        w("now", v.now)("noon", v.noon);
    } else if constexpr (std::is_same_v<V, C::Operation> || std::is_same_v<V, C::Cancel> ||
                         std::is_same_v<V, C::Capture>) {
        w("operation", v.operation);
    } else if constexpr (std::is_same_v<V, C::RenderStill>) {
        // Here the options stay nested under their own key, unlike those of RenderOptions.
        w("operation", v.operation)("options", v.options);
    } else if constexpr (std::is_same_v<V, C::StillStatus>) {
        w("job", v.job)("image", v.image);
    } else if constexpr (std::is_same_v<V, C::StillCancel>) {
        w("job", v.job);
    } else if constexpr (std::is_same_v<V, C::Drawings> || std::is_same_v<V, C::Appearance>) {
        // These two share a branch because read_paged reads both from the same four fields.
        w("session", v.session)("occurrence", v.occurrence)("offset", v.offset)("limit", v.limit);
    } else if constexpr (std::is_same_v<V, C::Drawing>) {
        w("session", v.session)("occurrence", v.occurrence)("choice", v.choice)("cut", v.cut);
    } else if constexpr (std::is_same_v<V, C::LinkModels> || std::is_same_v<V, C::OpenSheetLink>) {
        w("session", v.session)("occurrence", v.occurrence)("region", v.region);
    } else if constexpr (std::is_same_v<V, C::ShowLinkIn3d>) {
        w("session", v.session)("occurrence", v.occurrence)("region", v.region)("model", v.model);
    } else if constexpr (std::is_same_v<V, C::Measurements> || std::is_same_v<V, C::SheetLinks> ||
                         std::is_same_v<V, C::SheetZones> || std::is_same_v<V, C::SheetLabels> ||
                         std::is_same_v<V, C::SheetRows>) {
        w("session", v.session)("occurrence", v.occurrence);
    } else if constexpr (std::is_same_v<V, C::Measure>) {
        w("session", v.session)("occurrence", v.occurrence)("action", v.action);
    } else if constexpr (std::is_same_v<V, C::ActivateSheetLink>) {
        w("session", v.session)("occurrence", v.occurrence)("regions", v.regions);
    } else if constexpr (std::is_same_v<V, C::Cutout>) {
        w("session", v.session)("occurrence", v.occurrence)("rect", v.rect)("size", v.size);
        w("measurements", v.measurements);
    } else if constexpr (std::is_same_v<V, C::ExportSheets>) {
        w("session", v.session)("sheets", v.sheets)("format", v.format)("path", v.path);
        w("measurements", v.measurements);
    } else if constexpr (std::is_same_v<V, C::ActivateSheetLabel>) {
        w("session", v.session)("occurrence", v.occurrence)("label", v.label);
    } else if constexpr (std::is_same_v<V, C::ActivateSheetRow>) {
        w("session", v.session)("occurrence", v.occurrence)("row", v.row)("element", v.element);
    } else if constexpr (std::is_same_v<V, C::ShowElementIn3d>) {
        w("session", v.session)("occurrence", v.occurrence)("model", v.model);
    } else if constexpr (std::is_same_v<V, C::FindElements> || std::is_same_v<V, C::SummarizeElements>) {
        // The eight members common to both element queries are written once; what differs follows
        // in the inner branch.
        w("session", v.session)("model", v.model)("kind", v.kind)("name", v.name)("floor", v.floor);
        w("storey", v.storey)("property", v.property)("value", v.value);
        // This must be decided at compile time too, since FindElements has no group_by and
        // SummarizeElements is not read with an offset or limit.
        if constexpr (std::is_same_v<V, C::FindElements>) {
            w("offset", v.offset)("limit", v.limit);
        } else {
            w("group_by", v.group_by)("group_property", v.group_property)("sum", v.sum);
        }
    } else if constexpr (std::is_same_v<V, C::ProjectInfo>) {
        w("session", v.session);
    } else if constexpr (std::is_same_v<V, C::Element>) {
        w("session", v.session)("model", v.model)("element", v.element);
    } else {
        // Capabilities, State, Home and Diagnostics carry nothing.
        static_assert(std::is_empty_v<V>, "every variant with fields is written above");
    }
}

}  // namespace

// The operation name comes from command.op() and the remaining members from whichever variant is
// held. std::visit instantiates fields() for every alternative, and this is what makes the
// static_assert there cover the whole set.
Value to_json(const Command& command) {
    Writer w(command.op());
    std::visit([&](const auto& variant) { fields(w, variant); }, command.value);
    return w.done();
}

}  // namespace korvel_control
