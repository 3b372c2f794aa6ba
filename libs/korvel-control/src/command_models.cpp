// The rendering and lighting operations, and the element operations.

#include "command_readers.hpp"

namespace korvel_control::detail {

namespace {

using korvel_base::json::read_bool;
using korvel_base::json::read_i32;
using korvel_base::json::read_i64;
using korvel_base::json::read_option;
using korvel_base::json::read_string;
using korvel_base::json::read_u64;
using C = Command;

// Binds read_string to read_option under one name for the text filters and the grouping fields,
// which may all be left unset.
JsonResult<std::optional<std::string>> read_optional_string(Input in) { return read_option(in, read_string); }

// In this table and those below, a field's position, counted from zero, is the number its reader
// receives. Reordering or inserting an entry therefore means renumbering the matching cases, and
// the compiler does not check that the two agree.
constexpr Field lighting_fields[] = {{"lit", required}};
// The five nullable fields are read through read_option, so "not given" stays distinct from false.
// Only reset goes straight to read_bool.
constexpr Field environment_fields[] = {{"enhanced_shading", nullable}, {"background", nullable},
                                        {"sun", nullable},              {"shadows", nullable},
                                        {"quality", nullable},          {"reset", defaulted}};
constexpr Field sunlight_fields[] = {{"instant", nullable}, {"follow", nullable}, {"summer_time", nullable},
                                     {"now", defaulted},    {"noon", defaulted}};

constexpr Field show_element_fields[] = {{"session", required}, {"occurrence", required}, {"model", defaulted}};
// Positions 2 to 7, kind to value, must stay the same as in summarize_fields, because read_filter
// handles both tables by number. Fields special to one operation belong after position 7.
constexpr Field find_fields[] = {{"session", required},  {"model", required},    {"kind", defaulted},
                                 {"name", defaulted},     {"floor", defaulted},   {"storey", defaulted},
                                 {"property", defaulted}, {"value", defaulted},   {"offset", defaulted},
                                 {"limit", defaulted}};
// Position 8 is group_by here but offset in find_fields, which is why read_filter stops at 7 and
// each reader handles its own tail.
constexpr Field summarize_fields[] = {{"session", required},  {"model", required},     {"kind", defaulted},
                                      {"name", defaulted},     {"floor", defaulted},    {"storey", defaulted},
                                      {"property", defaulted}, {"value", defaulted},    {"group_by", defaulted},
                                      {"group_property", defaulted}, {"sum", defaulted}};
constexpr Field element_fields[] = {{"session", required}, {"model", required}, {"element", required}};

// The filters that "find_elements" and "summarize_elements" share, fields 2 to 7.
template <class V>
JsonResult<void> read_filter(V& v, std::size_t field, Input x) {
    // There is no default case: a number outside 2 to 7 stores nothing and still reports success.
    // Both callers send whatever they do not handle themselves here, so a field newly added to a
    // table needs its own case or its value is dropped without a refusal.
    switch (field) {
    case 2: v.kind = TRY(read_optional_string(x)); break;
    case 3: v.name = TRY(read_optional_string(x)); break;
    // The floor is a signed 32-bit number, so negative floors can be expressed, whereas the storey
    // is text.
    case 4: v.floor = TRY(read_option(x, read_i32)); break;
    case 5: v.storey = TRY(read_optional_string(x)); break;
    case 6: v.property = TRY(read_optional_string(x)); break;
    case 7: v.value = TRY(read_optional_string(x)); break;
    }
    return {};
}

}  // namespace

// Its four members stand in the operation object itself. It has no array form, and a key that
// names none of them is reported without a list, after every member has been read.
JsonResult<Command> read_render_options(Input in) {
    // Precondition: the input is held as a parsed value that is either an array or an object. The
    // array test has to come before if_object() is dereferenced.
    const Value& rest = *in.buffered();
    if (rest.is_array())
        return std::unexpected(
            refuse::invalid_type(Unexpected::sequence(), "struct variant Command::RenderOptions"));
    // A copy, since take_render_options removes the members it recognises and the source is const.
    // What is left in the copy afterwards is exactly what nobody claimed.
    Object members = *rest.if_object();
    // Runs before the check for leftovers, so a bad value in a known member is reported in
    // preference to an unknown key.
    auto options = TRY(render_options::take_render_options(members));
    // Only the first leftover is named: if "a" and "b" both remain, the message mentions "a". The
    // emptiness test also guards the access to element 0.
    if (!members.empty()) return std::unexpected(korvel_base::json::refusal(
                              "unknown field `" + members.members()[0].key + "`"));
    return Command{C::RenderOptions{options}};
}

JsonResult<Command> read_lighting(Input in) {
    // The record has a single field, so the field number is ignored and any call stores lit.
    return read_fields<C::Lighting>(in, {"struct variant Command::Lighting", lighting_fields},
                                    [](C::Lighting& v, std::size_t, Input x) -> JsonResult<void> {
                                        v.lit = TRY(read_bool(x));
                                        return {};
                                    });
}

JsonResult<Command> read_environment(Input in) {
    // Each call stores one field, and the first refusal leaves through TRY. No field is compared
    // with another, so reset may arrive together with new settings, and both are kept in the
    // command.
    return read_fields<C::Environment>(
        in, {"struct variant Command::Environment", environment_fields},
        [](C::Environment& v, std::size_t f, Input x) -> JsonResult<void> {
            switch (f) {
            case 0: v.enhanced_shading = TRY(read_option(x, read_bool)); break;
            case 1: v.background = TRY(read_option(x, choices::read_background)); break;
            // The sun is read as a pair of floats in one step, so it is either set completely or
            // not at all.
            case 2: v.sun = TRY(read_option(x, read_f32_pair)); break;
            case 3: v.shadows = TRY(read_option(x, read_bool)); break;
            case 4: v.quality = TRY(read_option(x, shadow::read_shadow_quality)); break;
            case 5: v.reset = TRY(read_bool(x)); break;
            }
            return {};
        });
}

JsonResult<Command> read_sunlight(Input in) {
    // Values are stored as given, without weighing them against each other: a command with both
    // now and noon true comes out with both set. Deciding between them is left to whoever carries
    // out the command.
    return read_fields<C::Sunlight>(in, {"struct variant Command::Sunlight", sunlight_fields},
                                    [](C::Sunlight& v, std::size_t f, Input x) -> JsonResult<void> {
                                        switch (f) {
                                        // Signed 64-bit, so instants below zero are representable.
                                        case 0: v.instant = TRY(read_option(x, read_i64)); break;
                                        case 1: v.follow = TRY(read_option(x, read_bool)); break;
                                        case 2: v.summer_time = TRY(read_option(x, read_bool)); break;
                                        case 3: v.now = TRY(read_bool(x)); break;
                                        case 4: v.noon = TRY(read_bool(x)); break;
                                        }
                                        return {};
                                    });
}

JsonResult<Command> read_appearance(Input in) {
    // The field table and the storing code live in read_paged; only the variant and the text for
    // refusals are supplied here.
    return read_paged<C::Appearance>(in, "struct variant Command::Appearance");
}

JsonResult<Command> read_show_element_in_3d(Input in) {
    return read_fields<C::ShowElementIn3d>(
        in, {"struct variant Command::ShowElementIn3d", show_element_fields},
        [](C::ShowElementIn3d& v, std::size_t f, Input x) -> JsonResult<void> {
            // The field numbers exclude one another, so at most one of these tests stores a value
            // per call.
            if (f == 0) v.session = TRY(read_u64(x));
            if (f == 1) v.occurrence = TRY(read_index(x));
            if (f == 2) v.model = TRY(read_optional_index(x));
            return {};
        });
}

JsonResult<Command> read_find_elements(Input in) {
    return read_fields<C::FindElements>(in, {"struct variant Command::FindElements", find_fields},
                                        [](C::FindElements& v, std::size_t f, Input x) -> JsonResult<void> {
                                            switch (f) {
                                            case 0: v.session = TRY(read_u64(x)); break;
                                            case 1: v.model = TRY(read_index(x)); break;
                                            case 8: v.offset = TRY(read_index(x)); break;
                                            case 9: v.limit = TRY(read_index(x)); break;
                                            // Passes the shared filters on. For example, "floor"
                                            // is at position 4, matches no case above and reaches
                                            // case 4 of read_filter. Returning the result directly
                                            // is what carries a refusal back to the caller.
                                            default: return read_filter(v, f, x);
                                            }
                                            return {};
                                        });
}

JsonResult<Command> read_summarize_elements(Input in) {
    return read_fields<C::SummarizeElements>(
        in, {"struct variant Command::SummarizeElements", summarize_fields},
        [](C::SummarizeElements& v, std::size_t f, Input x) -> JsonResult<void> {
            switch (f) {
            case 0: v.session = TRY(read_u64(x)); break;
            case 1: v.model = TRY(read_index(x)); break;
            // From here the numbers mean something else than in read_find_elements. Group_by is an
            // enumeration read by query::read_group_by, and group_property is not checked against
            // it.
            case 8: v.group_by = TRY(read_option(x, query::read_group_by)); break;
            case 9: v.group_property = TRY(read_optional_string(x)); break;
            case 10: v.sum = TRY(read_optional_string(x)); break;
            default: return read_filter(v, f, x);
            }
            return {};
        });
}

JsonResult<Command> read_element(Input in) {
    return read_fields<C::Element>(in, {"struct variant Command::Element", element_fields},
                                   [](C::Element& v, std::size_t f, Input x) -> JsonResult<void> {
                                       if (f == 0) v.session = TRY(read_u64(x));
                                       if (f == 1) v.model = TRY(read_index(x));
                                       // The element is identified by text here, while
                                       // read_activate_sheet_row stores an optional index under
                                       // the same key.
                                       if (f == 2) v.element = TRY(read_string(x));
                                       return {};
                                   });
}

}  // namespace korvel_control::detail
