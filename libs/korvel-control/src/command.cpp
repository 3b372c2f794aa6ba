/*
 * Decodes one operation object, such as {"op":"home"}, into a Command. command_tag reads the "op"
 * tag, which gives a variant number, and uses that number to pick a function from `readers`; that
 * function fills the variant from the members left over. Operation names, Command variants and
 * `readers` therefore have to stay in the same order. The readers judge form and types only, and
 * the first refusal ends the decoding and travels back in the JsonResult. Nothing is kept between
 * calls, as the tables are all constant.
 */
#include "korvel_control/command.hpp"

#include "command_readers.hpp"

namespace korvel_control {

// Wire names are unique; a second variant with the same name would make the lookup ambiguous.
static_assert([] {
    // Runs at compile time and compares each pair once, so a repeated name stops the build.
    for (std::size_t i = 0; i < operation_names.size(); ++i)
        for (std::size_t j = i + 1; j < operation_names.size(); ++j)
            if (operation_names[i] == operation_names[j]) return false;
    return true;
}());
// These pin the first and last positions: inserting or removing a name between them shifts
// "appearance" away from 43 and fails here, a reminder to change the variants and `readers` too.
static_assert(operation_index("capabilities") == 0);
static_assert(operation_index("appearance") == 43);
// Names match by exact case: "state" is an operation, "State" is none.
static_assert(!operation_index("State"));

namespace detail {
namespace {

using korvel_base::json::read_bool;
using korvel_base::json::read_option;
using korvel_base::json::read_string;
using korvel_base::json::read_u64;
using C = Command;

// Holds the tag key, the wording for refusals and the names to match; the position of the matched
// name becomes the variant number that indexes `readers`.
constexpr TaggedShape command_shape{"op", "internally tagged enum Command", operation_names};

// ---- Session and document ----

constexpr Field list_fields[] = {{"session", required}, {"offset", defaulted}, {"limit", defaulted}};
constexpr Field open_fields[] = {{"path", required}, {"target", nullable}};
constexpr Field activate_fields[] = {{"session", required}, {"target", required}};
constexpr Field session_fields[] = {{"session", required}};

// An operation without members still goes through a reader, so that its leftover members are
// judged too; the text names the variant in a refusal.
JsonResult<Command> read_capabilities(Input in) {
    return read_no_fields<C::Capabilities>(in, "struct variant Command::Capabilities");
}
JsonResult<Command> read_state(Input in) {
    return read_no_fields<C::State>(in, "struct variant Command::State");
}
JsonResult<Command> read_home(Input in) {
    return read_no_fields<C::Home>(in, "struct variant Command::Home");
}
JsonResult<Command> read_diagnostics(Input in) {
    return read_no_fields<C::Diagnostics>(in, "struct variant Command::Diagnostics");
}

JsonResult<Command> read_list(Input in) {
    // The lambda is called with a member's position in the field table, so the numbers compared
    // with `f` follow the order of list_fields: 0 is session, 1 offset, 2 limit. Reordering the
    // table without the lambda would store values in the wrong members.
    return read_fields<C::List>(in, {"struct variant Command::List", list_fields},
                                [](C::List& v, std::size_t f, Input x) -> JsonResult<void> {
                                    if (f == 0) v.session = TRY(read_u64(x));
                                    // Offset and limit are read as an index or count, unlike the
                                    // session, which is a 64-bit identifier; the schema keeps the
                                    // same two kinds apart as "uint" and "uint64".
                                    if (f == 1) v.offset = TRY(read_index(x));
                                    if (f == 2) v.limit = TRY(read_index(x));
                                    return {};
                                });
}

JsonResult<Command> read_open(Input in) {
    return read_fields<C::Open>(in, {"struct variant Command::Open", open_fields},
                                [](C::Open& v, std::size_t f, Input x) -> JsonResult<void> {
                                    if (f == 0) v.path = TRY(read_string(x));
                                    // read_option turns a null into an absent target before
                                    // read_target sees it, so {"path":"a","target":null} reads
                                    // like {"path":"a"}.
                                    if (f == 1) v.target = TRY(read_option(x, view::read_target));
                                    return {};
                                });
}

JsonResult<Command> read_activate(Input in) {
    return read_fields<C::Activate>(in, {"struct variant Command::Activate", activate_fields},
                                    [](C::Activate& v, std::size_t f, Input x) -> JsonResult<void> {
                                        if (f == 0) v.session = TRY(read_u64(x));
                                        // Here the target is required and read directly, so a null
                                        // is not taken as absent.
                                        if (f == 1) v.target = TRY(view::read_target(x));
                                        return {};
                                    });
}

JsonResult<Command> read_project_info(Input in) {
    // With a single field in the table the position can only be 0, so the lambda leaves it
    // unnamed; adding a second field means testing it, or both values would go into `session`.
    return read_fields<C::ProjectInfo>(in, {"struct variant Command::ProjectInfo", session_fields},
                                       [](C::ProjectInfo& v, std::size_t, Input x) -> JsonResult<void> {
                                           v.session = TRY(read_u64(x));
                                           return {};
                                       });
}

// ---- The active view ----

constexpr Field navigate_fields[] = {{"action", required}};
constexpr Field view_set_fields[] = {{"view", required}};
constexpr Field viewpoint_fields[] = {{"home", defaulted}};
constexpr Field viewpoint_set_fields[] = {{"viewpoint", required}};
constexpr Field viewport_fields[] = {{"size", required}};

JsonResult<Command> read_navigate(Input in) {
    return read_fields<C::Navigate>(in, {"struct variant Command::Navigate", navigate_fields},
                                    [](C::Navigate& v, std::size_t, Input x) -> JsonResult<void> {
                                        v.action = TRY(navigation::read_navigation(x));
                                        return {};
                                    });
}

JsonResult<Command> read_view_set(Input in) {
    return read_fields<C::ViewSet>(in, {"struct variant Command::ViewSet", view_set_fields},
                                   [](C::ViewSet& v, std::size_t, Input x) -> JsonResult<void> {
                                       // The view's own session, fingerprint and ranges are not
                                       // compared with anything here; a well-formed view of
                                       // another document decodes without a refusal.
                                       v.view = TRY(view::read_view(x));
                                       return {};
                                   });
}

JsonResult<Command> read_viewpoint(Input in) {
    return read_fields<C::Viewpoint>(in, {"struct variant Command::Viewpoint", viewpoint_fields},
                                     [](C::Viewpoint& v, std::size_t, Input x) -> JsonResult<void> {
                                         v.home = TRY(read_bool(x));
                                         return {};
                                     });
}

JsonResult<Command> read_viewpoint_set(Input in) {
    return read_fields<C::ViewpointSet>(
        in, {"struct variant Command::ViewpointSet", viewpoint_set_fields},
        [](C::ViewpointSet& v, std::size_t, Input x) -> JsonResult<void> {
            // Only form and types are settled here; whether the viewpoint fits the open file is
            // left to the viewpoint check.
            v.viewpoint = TRY(viewpoint::read_viewpoint(x));
            return {};
        });
}

JsonResult<Command> read_viewport(Input in) {
    return read_fields<C::Viewport>(in, {"struct variant Command::Viewport", viewport_fields},
                                    [](C::Viewport& v, std::size_t, Input x) -> JsonResult<void> {
                                        v.size = TRY(read_u32_pair(x));
                                        return {};
                                    });
}

// ---- Operation handles and stills ----

constexpr Field operation_fields[] = {{"operation", required}};
constexpr Field render_still_fields[] = {{"operation", required}, {"options", defaulted}};
constexpr Field still_status_fields[] = {{"job", required}, {"image", defaulted}};
constexpr Field job_fields[] = {{"job", required}};

// "operation", "cancel" and "capture" carry one operation identifier.
template <class V>
JsonResult<Command> read_operation_id(Input in, std::string_view expecting) {
    // V needs a 64-bit `operation` member. The caller passes the expecting text because the
    // template cannot derive the variant's name, and refusals have to show the right one.
    return read_fields<V>(in, {expecting, operation_fields}, [](V& v, std::size_t, Input x) -> JsonResult<void> {
        v.operation = TRY(read_u64(x));
        return {};
    });
}
JsonResult<Command> read_operation(Input in) {
    return read_operation_id<C::Operation>(in, "struct variant Command::Operation");
}
JsonResult<Command> read_cancel(Input in) {
    return read_operation_id<C::Cancel>(in, "struct variant Command::Cancel");
}
JsonResult<Command> read_capture(Input in) {
    return read_operation_id<C::Capture>(in, "struct variant Command::Capture");
}

JsonResult<Command> read_render_still(Input in) {
    return read_fields<C::RenderStill>(in, {"struct variant Command::RenderStill", render_still_fields},
                                       [](C::RenderStill& v, std::size_t f, Input x) -> JsonResult<void> {
                                           if (f == 0) v.operation = TRY(read_u64(x));
                                           // Leaving out "options" keeps the defaults, but an
                                           // explicit null is refused, because read_still_options
                                           // wants a whole record; a null is accepted only for the
                                           // members inside it.
                                           if (f == 1) v.options = TRY(still::read_still_options(x));
                                           return {};
                                       });
}

JsonResult<Command> read_still_status(Input in) {
    return read_fields<C::StillStatus>(in, {"struct variant Command::StillStatus", still_status_fields},
                                       [](C::StillStatus& v, std::size_t f, Input x) -> JsonResult<void> {
                                           if (f == 0) v.job = TRY(read_u64(x));
                                           if (f == 1) v.image = TRY(read_bool(x));
                                           return {};
                                       });
}

JsonResult<Command> read_still_cancel(Input in) {
    // The still is named by its job here, as in still_status, and not by the operation identifier
    // that render_still carries.
    return read_fields<C::StillCancel>(in, {"struct variant Command::StillCancel", job_fields},
                                       [](C::StillCancel& v, std::size_t, Input x) -> JsonResult<void> {
                                           v.job = TRY(read_u64(x));
                                           return {};
                                       });
}

// ---- Dispatch ----

// Indexed by variant, in wire order.
constexpr Reader readers[] = {
    read_capabilities,   read_state,           read_list,
    read_open,           read_activate,        read_navigate,
    read_view_set,       read_viewpoint,       read_viewpoint_set,
    read_viewport,       read_render_options,  read_lighting,
    read_environment,    read_sunlight,        read_home,
    read_operation,      read_cancel,          read_capture,
    read_render_still,   read_still_status,    read_still_cancel,
    read_diagnostics,    read_drawings,        read_drawing,
    read_link_models,    read_show_link_in_3d, read_measurements,
    read_measure,        read_sheet_links,     read_open_sheet_link,
    read_activate_sheet_link, read_sheet_zones, read_cutout,
    read_export_sheets,  read_sheet_labels,    read_activate_sheet_label,
    read_sheet_rows,     read_activate_sheet_row, read_show_element_in_3d,
    read_find_elements,  read_summarize_elements, read_project_info,
    read_element,        read_appearance,
};
// This checks the count only. All entries have the same type, so two swapped ones would still
// compile and decode one operation's members as another's.
static_assert(std::size(readers) == Command::operation_count);

// The operation tag takes names only. A buffered operation object would let the toolkit take a
// variant position for a tag, so its first "op" is looked at here first.
JsonResult<void> refuse_numbered_tag(const Value& command) {
    // Stays null when there is no tag to look at: an object without "op", an empty array or a
    // plain value. Those pass here and are left to read_tagged.
    const Value* tag = nullptr;
    if (const Object* o = command.if_object()) {
        for (const auto& member : *o)
            if (member.key == command_shape.tag) {
                tag = &member.value;
                break;
            }
    } else if (const Array* a = command.if_array(); a && !a->empty()) {
        // In the array form the tag is the first element, so [14] is refused even though 14 is the
        // position of "home", while ["home"] passes.
        tag = &a->front();
    }
    // Only numbers are refused here; an unknown name or a tag of another type goes on to
    // read_tagged.
    if (tag && tag->is_number())
        return std::unexpected(refuse::invalid_type(Unexpected::of(*tag), "variant identifier"));
    return {};
}

}  // namespace
}  // namespace detail

namespace decode {

detail::JsonResult<Command> command_tag(detail::Input in) {
    // Only a value already held in memory can be inspected without consuming it; input still on
    // the stream goes straight to read_tagged.
    if (const detail::Value* buffered = in.buffered()) TRY(detail::refuse_numbered_tag(*buffered));
    auto tagged = TRY(korvel_base::json::read_tagged(in, detail::command_shape));
    // For {"op":"open","path":"a"} the variant is 3, so read_open gets the rest with "path" in it.
    // The rest is a value in memory, which carries no stream position of its own.
    auto command = detail::readers[tagged.variant](detail::Input(tagged.rest));
    // A refusal found in the kept members points just behind the operation object, where the
    // stream now stands, whatever the request reader does after it.
    if (!command && in.stream()) return std::unexpected(in.stream()->fix_position(std::move(command).error()));
    // Without a stream, a refusal leaves here unchanged, since there is no position to add at this
    // level.
    return command;
}

}  // namespace decode

// Takes the operation object alone, without the request envelope, and uses the same command_tag,
// so both routes accept the same operations.
detail::JsonResult<Command> decode_command_text(std::string_view text) {
    return korvel_base::json::decode(text, decode::command_tag);
}

}  // namespace korvel_control
