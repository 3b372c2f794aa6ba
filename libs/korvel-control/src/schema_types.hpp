#pragma once
// The named protocol types of the schema document and the helpers their schemas share.

#include <initializer_list>
#include <optional>
#include <string_view>

#include "korvel_control/choices.hpp"
#include "korvel_control/command.hpp"
#include "korvel_control/measure.hpp"
#include "korvel_control/navigation.hpp"
#include "korvel_control/query.hpp"
#include "korvel_control/render_options.hpp"
#include "korvel_control/schema.hpp"
#include "korvel_control/shadow.hpp"
#include "korvel_control/still.hpp"
#include "korvel_control/view.hpp"
#include "korvel_control/viewpoint.hpp"

namespace korvel_control::schema {

#define KORVEL_SCHEMA_NAMED(Type, path, definition)              \
    template <>                                                  \
    struct Schema<Type> {                                        \
        static constexpr std::string_view type_path = path;      \
        static constexpr std::string_view name = definition;     \
        static json::Value json_schema(SchemaContext& context);  \
    }

// The 17 definitions. Each name is the last component of its type path, and no two are alike.
KORVEL_SCHEMA_NAMED(choices::Background, "korvel_control::choices::Background",
                    choices::background_type_name);
KORVEL_SCHEMA_NAMED(choices::ExportFormat, "korvel_control::choices::ExportFormat",
                    choices::export_format_type_name);
KORVEL_SCHEMA_NAMED(query::GroupBy, "korvel_control::query::GroupBy", query::group_by_type_name);
KORVEL_SCHEMA_NAMED(shadow::ShadowQuality, "korvel_control::shadow::ShadowQuality",
                    shadow::ShadowQuality::type_name);
KORVEL_SCHEMA_NAMED(still::StillOptions, "korvel_control::still::StillOptions",
                    still::StillOptions::type_name);
KORVEL_SCHEMA_NAMED(measure::MagnifierMode, "korvel_control::measure::MagnifierMode",
                    measure::magnifier_mode_type_name);
KORVEL_SCHEMA_NAMED(measure::MeasureAction, "korvel_control::measure::MeasureAction",
                    measure::MeasureAction::type_name);
KORVEL_SCHEMA_NAMED(navigation::Navigation, "korvel_control::navigation::Navigation",
                    navigation::Navigation::type_name);
KORVEL_SCHEMA_NAMED(navigation::FrameRegion, "korvel_control::navigation::FrameRegion",
                    navigation::FrameRegion::type_name);
KORVEL_SCHEMA_NAMED(view::Target, "korvel_control::view::Target", view::Target::type_name);
KORVEL_SCHEMA_NAMED(view::View, "korvel_control::view::View", view::View::type_name);
KORVEL_SCHEMA_NAMED(view::ViewValue, "korvel_control::view::ViewValue",
                    view::ViewValue::type_name);
KORVEL_SCHEMA_NAMED(viewpoint::Viewpoint, "korvel_control::viewpoint::Viewpoint",
                    viewpoint::Viewpoint::type_name);
KORVEL_SCHEMA_NAMED(viewpoint::Camera, "korvel_control::viewpoint::Camera",
                    viewpoint::Camera::type_name);
KORVEL_SCHEMA_NAMED(viewpoint::Look, "korvel_control::viewpoint::Look", viewpoint::Look::type_name);
KORVEL_SCHEMA_NAMED(viewpoint::Sun, "korvel_control::viewpoint::Sun", viewpoint::Sun::type_name);
KORVEL_SCHEMA_NAMED(viewpoint::DrawingOverlay, "korvel_control::viewpoint::DrawingOverlay",
                    viewpoint::DrawingOverlay::type_name);

#undef KORVEL_SCHEMA_NAMED

// The root type. It is never a definition: `build_root` makes it the document itself.
template <>
struct Schema<Command> {
    static constexpr std::string_view name = Command::type_name;
    static json::Value json_schema(SchemaContext& context);
};
static_assert(!Named<Command>);

// The four model preferences, built only to be merged into the `render_options` operation.
template <>
struct Schema<render_options::RenderOptions> {
    static json::Value json_schema(SchemaContext& context);
};
static_assert(!Named<render_options::RenderOptions>);

// Helpers shared by the schemas of the types and of the operations.
namespace build {

// {"type": "object", "additionalProperties": false}
json::Value closed_object();

enum class Need : bool { Required, Optional };

// Adds the field `name` of kind `T` to `object`, with its text as "description" and, when
// given, its "default".
template <class T>
void field(SchemaContext& context, json::Value& object, std::string_view name, Need need,
           std::string_view text, std::optional<json::Value> fallback = std::nullopt) {
    json::Value fragment = context.reference_or_inline<T>();
    set_description(fragment, text);
    if (fallback) fragment.if_object()->insert_or_assign("default", std::move(*fallback));
    add_property(object, name, need == Need::Optional, std::move(fragment));
}

// Tags a variant object: `key` fixed to `name` among "properties", and first in "required".
void tag(json::Value& object, std::string_view key, std::string_view name);

// {"oneOf": members, "description": text}
json::Value one_of(json::Array members, std::string_view text);

}  // namespace build

}  // namespace korvel_control::schema
