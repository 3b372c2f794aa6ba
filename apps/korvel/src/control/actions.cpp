/*
 * Carries out control commands on the running application. The dispatcher at the end picks a
 * branch by the command's type at compile time and calls a helper here or a function of a
 * neighbouring module; the outcome is a JSON value or a failure with a message and an error code.
 * ControlState is handed to the arms that follow operations or reuse a snapshot, and changes to
 * the view generally finish through finish_view_change. The table of operations that are not built
 * is derived from the same type list, and the capabilities reply is written once and shared.
 */
#include "control/actions.hpp"

#include <array>
#include <chrono>
#include <type_traits>
#include <variant>

#include "cli/build_info.hpp"
#include "control/activate.hpp"
#include "control/appearance.hpp"
#include "control/cutout.hpp"
#include "control/drawings.hpp"
#include "control/elements.hpp"
#include "control/environment.hpp"
#include "control/exports.hpp"
#include "control/measurements.hpp"
#include "control/navigation.hpp"
#include "control/render_options.hpp"
#include "control/operations.hpp"
#include "control/sheet_activation.hpp"
#include "control/sheet_links.hpp"
#include "control/sheet_rows.hpp"
#include "control/queries.hpp"
#include "control/source_loader.hpp"
#include "control/snapshot.hpp"
#include "control/viewpoint.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/navigation.hpp"
#include "korvel_control/schema.hpp"
#include "platform/paths.hpp"

namespace control {

namespace actions {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_control::Command;
using korvel_control::ControlErrorCode;

constexpr std::string_view frame_boundary_text = "Capture must use the host frame boundary";
constexpr std::string_view stale_session_text = "Stale document session";
constexpr std::string_view not_built_suffix = " is not available in this build";
constexpr std::string_view page_limit_text = "Page limit must be 1..100";
constexpr std::string_view page_offset_text = "Page offset exceeds inventory";
constexpr std::string_view missing_source_name = "Missing source name";

// How a model looks and what is placed in it.
template <class T>
constexpr bool look_arm =
    std::is_same_v<T, Command::RenderOptions> || std::is_same_v<T, Command::Environment> ||
    std::is_same_v<T, Command::Sunlight> || std::is_same_v<T, Command::Appearance> ||
    std::is_same_v<T, Command::Drawings> || std::is_same_v<T, Command::Drawing> ||
    std::is_same_v<T, Command::LinkModels> || std::is_same_v<T, Command::ShowLinkIn3d>;

// The arms that this build carries out; every other operation answers "unavailable".
template <class T>
constexpr bool is_built =
    look_arm<T> ||
    std::is_same_v<T, Command::Capabilities> || std::is_same_v<T, Command::State> ||
    std::is_same_v<T, Command::Diagnostics> || std::is_same_v<T, Command::Capture> ||
    std::is_same_v<T, Command::RenderStill> || std::is_same_v<T, Command::StillStatus> ||
    std::is_same_v<T, Command::StillCancel> || std::is_same_v<T, Command::Operation> ||
    std::is_same_v<T, Command::Cancel> || std::is_same_v<T, Command::Home> || std::is_same_v<T, Command::Lighting> ||
    std::is_same_v<T, Command::List> || std::is_same_v<T, Command::Open> ||
    std::is_same_v<T, Command::FindElements> || std::is_same_v<T, Command::SummarizeElements> ||
    std::is_same_v<T, Command::Element> || std::is_same_v<T, Command::ProjectInfo> ||
    std::is_same_v<T, Command::ShowElementIn3d> || std::is_same_v<T, Command::SheetZones> ||
    std::is_same_v<T, Command::Cutout> || std::is_same_v<T, Command::SheetLinks> ||
    std::is_same_v<T, Command::OpenSheetLink> || std::is_same_v<T, Command::ActivateSheetLink> ||
    std::is_same_v<T, Command::SheetLabels> || std::is_same_v<T, Command::ActivateSheetLabel> ||
    std::is_same_v<T, Command::SheetRows> || std::is_same_v<T, Command::ActivateSheetRow> ||
    std::is_same_v<T, Command::Activate> || std::is_same_v<T, Command::Navigate> ||
    std::is_same_v<T, Command::ViewSet> || std::is_same_v<T, Command::Viewpoint> ||
    std::is_same_v<T, Command::ViewpointSet> || std::is_same_v<T, Command::Viewport> ||
    std::is_same_v<T, Command::ExportSheets> || std::is_same_v<T, Command::Measurements> ||
    std::is_same_v<T, Command::Measure>;

// Counts the command alternatives for which is_built is false. The leading std::size_t zero fixes
// the type of the sum and gives an empty pack a value.
template <std::size_t... I>
constexpr std::size_t count_not_built(std::index_sequence<I...>) {
    return (std::size_t{0} + ... + (is_built<std::variant_alternative_t<I, Command::Value>> ? 0 : 1));
}
// Has to be known before the array of names can be given its size, hence two passes over the same
// alternatives.
constexpr std::size_t not_built_count = count_not_built(std::make_index_sequence<Command::operation_count>{});

template <std::size_t... I>
constexpr std::array<std::string_view, not_built_count> collect_not_built(std::index_sequence<I...>) {
    // Sized by the counting pass, which asks the same is_built question, so the names fill it
    // exactly.
    std::array<std::string_view, not_built_count> out{};
    std::size_t n = 0;
    ((is_built<std::variant_alternative_t<I, Command::Value>> ? void() : void(out[n++] = korvel_control::operation_names[I])), ...);
    return out;
}
// Kept at namespace scope because unavailable_operations hands out a span over it, which must stay
// valid after that call returns.
constexpr auto not_built_operations = collect_not_built(std::make_index_sequence<Command::operation_count>{});

// Recognises a command by its session member rather than by a list of types, so the fallback in
// execute can check the session of a command that has no branch of its own.
template <class T>
concept NamesSession = requires(const T& op) {
    { op.session } -> std::convertible_to<std::uint64_t>;
};

// For requests that are wrong or come at the wrong time; the code sets them apart from operations
// that this build does not carry out.
Failure rejected(std::string_view message) { return Failure{std::string(message), ControlErrorCode::Rejected}; }

// Puts the operation's name in front of the fixed suffix and uses the code Unavailable, so a
// client can tell that changing the arguments will not help.
Failure not_built(std::string_view op) {
    std::string message(op);
    message += not_built_suffix;
    return Failure{std::move(message), ControlErrorCode::Unavailable};
}

// An operation that names a document session acts only on that session of the open document.
bool session_is_current(const korvel_app::application::Application& app, std::uint64_t session) {
    const auto& reading = app.reading();
    // The number alone is not enough: with no document open the answer is false even if the last
    // revision equals the session asked for.
    return reading.document_open() && reading.document_revision == session;
}

// The `list` arm: one page of the open document's catalog entries.
ArmResult list(const Command::List& op, const korvel_app::application::Application& app) {
    // Checked before the limit and the offset, so a request with a stale session and a bad page
    // hears about the session first.
    if (!session_is_current(app, op.session)) return std::unexpected(rejected(stale_session_text));
    // A limit of zero is refused rather than answered with an empty page. The message spells out
    // its range in words, so it has to change together with control::limits::page.
    if (op.limit == 0 || op.limit > control::limits::page) return std::unexpected(rejected(page_limit_text));
    const auto& catalog = app.reading().catalog;
    // An offset equal to the size passes: with 12 entries, 12 is accepted and 13 is refused. A
    // client that steps by whole pages can therefore run up to the end without an error.
    if (op.offset > catalog.size()) return std::unexpected(rejected(page_offset_text));
    Object out;
    out.reserve(4);
    out.insert_or_assign("entries", queries::list(catalog, op.offset, op.limit));
    out.insert_or_assign("offset", static_cast<std::uint64_t>(op.offset));
    out.insert_or_assign("session", op.session);
    // The size of the whole catalog, not of this page, so that a client can tell how far it still
    // has to read.
    out.insert_or_assign("total", static_cast<std::uint64_t>(catalog.size()));
    return Value(std::move(out));
}

// The `open` arm: the loader goes to the reader with the open command, and a retained operation
// waits for the document it opens. The file is read later, on the loading thread.
ArmResult open(ControlState& control, const Command::Open& op, korvel_app::application::Application& app, UiPort& ui,
               const HostRecord& host) {
    namespace commands = korvel_app::application::commands;
    // A relative path would be resolved against this process's working directory, which need not
    // be the client's. An empty path fails the same test.
    if (!op.path.starts_with('/'))
        return std::unexpected(rejected("Use an absolute path; " + op.path + " is relative"));
    // Both refusals come before the open command is executed, so a bad path leaves the current
    // document as it is.
    auto name = platform::source_name(op.path);
    if (!name) return std::unexpected(rejected(missing_source_name));
    // Gives two parts that belong together: the job goes into the open command and the completion
    // goes to the history record. Each is moved out once, and loader is not used whole again.
    auto loader = source_loader_job(op.path, control.fingerprint_cell, control.disk_cache);
    const auto& reading = app.reading();
    // The reading is held by reference, and the open command below may change it. The open flag
    // and the revision are therefore copied now, while they still describe the document being
    // replaced.
    const bool was_open = reading.document_open();
    const std::uint64_t session = reading.document_revision;
    if (op.target) {
        using TargetKind = korvel_control::view::Target::Kind;
        // The request and the reader have separate kind enums, so the value is translated by name
        // instead of being cast. A kind other than Model becomes Sheet.
        const auto kind = op.target->kind == TargetKind::Model ? korvel_app::reader::ContentKind::Model
                                                               : korvel_app::reader::ContentKind::Sheet;
        // With a target the reader is told the kind and index along with the job, so the choice
        // travels with the opening instead of needing a second command.
        app.execute(commands::OpenDocumentAt{std::move(loader.job), std::move(*name), {kind, op.target->index}});
    } else {
        // Without a target the command names no occurrence, and the expectation below keeps its
        // default kind and occurrence as well.
        app.execute(commands::OpenDocument{std::move(loader.job), std::move(*name)});
    }
    korvel_app::application::history_record::record(app, std::move(loader.completion));
    // Tells the retained operation what to wait for. The session recorded is the one from before
    // the open, and expects_session is set only if a document was open then, so the number carries
    // meaning only in that case.
    Expectation expectation;
    expectation.awaiting = true;
    expectation.expects_session = was_open;
    expectation.session = session;
    if (op.target) {
        // The expectation holds the kind as a number, 0 for a model and 1 for a sheet. For a
        // target of sheet 3 it gets kind 1 and occurrence 3.
        expectation.kind = op.target->kind == korvel_control::view::Target::Kind::Model ? 0 : 1;
        expectation.occurrence = op.target->index;
    }
    // Called after the open command and after the expectation is complete, since the operation is
    // opened with it.
    Value ack = open_operation(control, app, ui, host, expectation);
    // Looks up the operation by last_operation, so it must follow open_operation directly; another
    // operation opened in between would get the mark instead.
    control.operations.at(control.last_operation).document = true;
    return ack;
}

// The `summarize_elements` arm: the grouping is checked before the session, so that a request
// that cannot be right is told so whatever the session.
ArmResult summarize(const Command::SummarizeElements& op, korvel_app::application::Application& app) {
    std::optional<GroupBy> group_by;
    // Converts by number, not by name, so the enum in the command and GroupBy must list their
    // values in the same order.
    if (op.group_by) group_by = static_cast<GroupBy>(static_cast<std::uint8_t>(*op.group_by));
    // Also called when no grouping was given, so this function decides about a missing grouping
    // and about a property named without one.
    auto grouping = summary_grouping(group_by, op.group_property);
    if (!grouping) return std::unexpected(rejected(grouping.error()));
    // The fields are filled by position: kind, name, storey, property, value, floor, model.
    // Reordering ElementQuery without this line could swap filters of the same type with no
    // compile error.
    const korvel_app::application::element_search::ElementQuery query{op.kind,     op.name,  op.storey, op.property,
                                                                      op.value,    op.floor, op.model};
    // The session is first handed over here, after the grouping has been accepted.
    auto reply = elements::summarize(app, op.session, query, *grouping, op.sum);
    if (!reply) return std::unexpected(rejected(reply.error()));
    return std::move(*reply);
}

// An arm's answer, or its message as a rejection.
ArmResult from(elements::Result result) {
    // Lets modules that report plain messages return through ArmResult. Each such message gets the
    // code Rejected, so a module that needs another code cannot go through here.
    if (!result) return std::unexpected(rejected(result.error()));
    return std::move(*result);
}

// The arms of the render options, the environment and the sun, the appearance and the drawings.
template <class T>
ArmResult look(ControlState& control, const Command& command, const T& op, korvel_app::application::Application& app,
               UiPort& ui, const HostRecord& host) {
    if constexpr (std::is_same_v<T, Command::RenderOptions>) {
        const auto requested = render_options::tri_states(op.options);
        // All four options omitted makes the request a question: the current settings are reported
        // and neither update nor finish_view_change runs. One option given is enough to take the
        // path of a change.
        if (requested == render_options::TriStates{render_options::omitted, render_options::omitted,
                                                   render_options::omitted, render_options::omitted})
            return render_options::report(app, host.model_rendering);
        render_options::update(requested, app);
        // The reply comes from finish_view_change, so a change is not answered with the settings
        // report that a bare request gets.
        return finish_view_change(control, app, ui, host);
    } else if constexpr (std::is_same_v<T, Command::Environment> || std::is_same_v<T, Command::Sunlight>) {
        // Both apply functions take the whole command rather than the unpacked arm, which is why
        // execute passes command along beside op.
        const auto applied = std::is_same_v<T, Command::Environment> ? environment::apply(command, app)
                                                                      : sunlight::apply(command, app);
        // Returns before finish_view_change, so a refused setting is not followed up as a change
        // of the view.
        if (!applied) return std::unexpected(rejected(applied.error()));
        return finish_view_change(control, app, ui, host);
    } else if constexpr (std::is_same_v<T, Command::Appearance>) {
        return from(appearance::answer(op, app));
    } else if constexpr (std::is_same_v<T, Command::Drawings>) {
        return from(drawings::page(op, app));
    } else if constexpr (std::is_same_v<T, Command::Drawing>) {
        // Placing a drawing and showing a link get the control state, the port and the host
        // record; the page and the model links work from the application alone.
        return from(drawings::place(control, op, app, ui, host));
    } else if constexpr (std::is_same_v<T, Command::LinkModels>) {
        return from(drawings::link_models(op, app));
    } else {
        // Takes ShowLinkIn3d as the one type of look_arm left over. A type added to look_arm needs
        // its own branch above, or it would be handed to show_link.
        return from(drawings::show_link(control, op, app, ui, host));
    }
}

Object limits_object() {
    Object limits;
    limits.insert_or_assign("capture_pixels", control::limits::capture_pixels);
    limits.insert_or_assign("capture_png_bytes", control::limits::capture_png_bytes);
    limits.insert_or_assign("clients_served_concurrently", control::limits::clients_served_concurrently);
    // Converted to milliseconds here, so the number agrees with the unit in its key whatever unit
    // the endpoint's constant is kept in.
    limits.insert_or_assign(
        "dispatch_deadline_ms",
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(korvel_control::endpoint::limits::request_deadline).count()));
    // The cast to an integer drops any fraction of a metre.
    limits.insert_or_assign("flight_travel_metres", static_cast<std::uint64_t>(korvel_control::navigation::limits::fly_metres));
    limits.insert_or_assign("operation_history", control::limits::operation_history);
    limits.insert_or_assign("page", control::limits::page);
    limits.insert_or_assign("queue", static_cast<std::uint64_t>(korvel_control::endpoint::limits::queue_capacity));
    limits.insert_or_assign("reply_bytes", control::limits::reply_bytes);
    limits.insert_or_assign("request_bytes", static_cast<std::uint64_t>(korvel_control::endpoint::limits::request_line_bytes));
    // One key holds a pair, the smallest side first and then the largest.
    limits.insert_or_assign("viewport_side_physical",
                            Array{Value(control::limits::viewport_side_min), Value(control::limits::viewport_side_max)});
    return limits;
}

}  // namespace

// A view of a constant array built at compile time; the caller neither owns nor frees anything.
std::span<const std::string_view> unavailable_operations() { return not_built_operations; }

// Builds the whole description anew on each call, from constants, the schema and fixed texts. It
// takes no application or session, which is what lets shared_capabilities keep a single copy.
Value capabilities() {
    Object out;
    out.insert_or_assign("api", korvel_control::control_api);
    out.insert_or_assign("build", cli::build::version);
    out.insert_or_assign("commands", korvel_control::schema::document());
    out.insert_or_assign("commit", cli::build::revision);
    out.insert_or_assign("limits", limits_object());
    Object still;
    // The key is present with an explicit null, so a reader finds the platform entry without
    // having to test for it.
    still.insert_or_assign("platform", nullptr);
    out.insert_or_assign("still", std::move(still));
    // These are explanations for people, keyed by subject; the names of operations that are not
    // built come from unavailable_operations instead.
    Object unavailable;
    unavailable.insert_or_assign("gpu_memory", "no driver probe");
    unavailable.insert_or_assign("phase_timings", "not separately instrumented");
    unavailable.insert_or_assign("viewport", "effective size may be constrained by window manager; inspect state");
    out.insert_or_assign("unavailable", std::move(unavailable));
    // Names the unit or frame behind the numbers that commands carry. The texts are written by
    // hand, so a command whose unit changes needs its text here changed too.
    Object units;
    units.insert_or_assign("camera_target", "centered Y-up model radius units; source Z-up metres");
    units.insert_or_assign("flight",
                           "local right/building-up/forward metres, normalized combined direction; look yaw/pitch "
                           "radians, negative yaw turns right; turn then travel");
    units.insert_or_assign("orbit", "radians");
    units.insert_or_assign("pan", "viewport height fractions");
    units.insert_or_assign("sheet_center", "source pixels");
    units.insert_or_assign("zoom", "positive factor; viewport center anchor");
    out.insert_or_assign("units", std::move(units));
    return out;
}

const Value& shared_capabilities() {
    // Serialised on the first call and kept as finished text behind a shared pointer, so later
    // replies need not build the object or write it out again. The text is fixed from then on:
    // anything added to capabilities() must not vary during a run.
    static const Value shared = korvel_base::json::Written{std::make_shared<const std::string>(korvel_base::json::to_text(capabilities()))};
    return shared;
}

// Runs one command to its reply. Document and view commands act on app at once, though the work
// they start, such as reading a file, may finish later and is followed through an operation.
ArmResult execute(ControlState& control, const Command& command, korvel_app::application::Application& app, UiPort& ui,
                  const HostRecord& host) {
    // The lambda names its return type because the branches return different things: values,
    // shared references and failures. With if constexpr each command type compiles only its own
    // branch, so a branch may use members that other commands lack.
    return std::visit(
        [&](const auto& op) -> ArmResult {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Command::Capabilities>) {
                // Needs neither an open document nor a session, so a client can ask for it first.
                return shared_capabilities();
            } else if constexpr (std::is_same_v<T, Command::State>) {
                // The upkeep ran right before this request (at the start of the dispatch or after
                // the previous request that succeeded), so its snapshot is the current one.
                if (!control.current_snapshot.is_null()) return control.current_snapshot;
                // Reached when no snapshot is held; the state is then built for this request alone
                // and is not stored here.
                return snapshot::state(control, app, host, ui.pixels_per_point());
            } else if constexpr (std::is_same_v<T, Command::Diagnostics>) {
                return snapshot::diagnostics(control, app, host);
            } else if constexpr (look_arm<T>) {
                // Stands before the single branches and takes all the types of look_arm in one
                // place, so a branch for one of them further down would never be reached.
                return look(control, command, op, app, ui, host);
            } else if constexpr (std::is_same_v<T, Command::Capture> || std::is_same_v<T, Command::RenderStill> ||
                                 std::is_same_v<T, Command::StillStatus> || std::is_same_v<T, Command::StillCancel>) {
                // The dispatch answers stills itself and parks captures for the frame boundary;
                // reaching here is a misrouted call.
                return std::unexpected(rejected(frame_boundary_text));
            } else if constexpr (std::is_same_v<T, Command::Operation>) {
                // Status and cancel are asked by operation number rather than by session, so no
                // session is compared here.
                auto status = operations::status(control, op.operation);
                if (!status) return std::unexpected(rejected(status.error()));
                return std::move(*status);
            } else if constexpr (std::is_same_v<T, Command::Cancel>) {
                auto canceled = operations::cancel(control, app, ui, op.operation);
                if (!canceled) return std::unexpected(rejected(canceled.error()));
                return std::move(*canceled);
            } else if constexpr (std::is_same_v<T, Command::Home>) {
                // The home page over the open document: its session stays, a pending load stops
                // and the model is released; never the retained sheet the menu's entry goes back to.
                app.execute(korvel_app::application::commands::ShowHome{.show_page = true});
                // The command has already been executed by now; finish_view_change then supplies
                // the reply for the new state.
                return finish_view_change(control, app, ui, host);
            } else if constexpr (std::is_same_v<T, Command::List>) {
                return list(op, app);
            } else if constexpr (std::is_same_v<T, Command::Open>) {
                return open(control, op, app, ui, host);
            } else if constexpr (std::is_same_v<T, Command::FindElements>) {
                return from(elements::find(app, op));
            } else if constexpr (std::is_same_v<T, Command::SummarizeElements>) {
                return summarize(op, app);
            } else if constexpr (std::is_same_v<T, Command::Element>) {
                return from(elements::element(app, op));
            } else if constexpr (std::is_same_v<T, Command::ProjectInfo>) {
                return from(elements::project_info(app, op));
            } else if constexpr (std::is_same_v<T, Command::ShowElementIn3d>) {
                return from(elements::show_in_3d(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::SheetZones>) {
                return from(cutout::sheet_zones(app, op));
            } else if constexpr (std::is_same_v<T, Command::Cutout>) {
                return from(cutout::cutout(control, app, op));
            } else if constexpr (std::is_same_v<T, Command::ExportSheets>) {
                // The modules called in these branches receive the whole command with its session,
                // so the check of the session is not made here.
                return from(exports::export_sheets(control, app, op));
            } else if constexpr (std::is_same_v<T, Command::SheetLinks>) {
                return from(sheet_links::sheet_links(app, op));
            } else if constexpr (std::is_same_v<T, Command::SheetLabels>) {
                return from(sheet_links::sheet_labels(app, op));
            } else if constexpr (std::is_same_v<T, Command::SheetRows>) {
                return from(sheet_rows::sheet_rows(app, op));
            } else if constexpr (std::is_same_v<T, Command::OpenSheetLink>) {
                return from(sheet_activation::open_sheet_link(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::ActivateSheetLink>) {
                return from(sheet_activation::activate_sheet_link(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::ActivateSheetLabel>) {
                return from(sheet_activation::activate_sheet_label(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::ActivateSheetRow>) {
                return from(sheet_activation::activate_sheet_row(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::Activate>) {
                return from(activate::activate(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::Navigate>) {
                // Passes only the action, as the view and viewport branches pass only their own
                // payload; those commands are not compared with a session here.
                return from(navigation::navigate(control, app, ui, host, op.action));
            } else if constexpr (std::is_same_v<T, Command::ViewSet>) {
                return from(viewpoint::view_set(control, app, ui, host, op.view));
            } else if constexpr (std::is_same_v<T, Command::Viewpoint>) {
                return from(viewpoint::read(control, app, ui, host, op.home));
            } else if constexpr (std::is_same_v<T, Command::ViewpointSet>) {
                return from(viewpoint::restore(control, app, ui, host, op.viewpoint));
            } else if constexpr (std::is_same_v<T, Command::Viewport>) {
                return from(viewpoint::viewport(control, app, ui, host, op.size));
            } else if constexpr (std::is_same_v<T, Command::Measurements>) {
                return from(measurements::measurements(app, op));
            } else if constexpr (std::is_same_v<T, Command::Measure>) {
                return from(measurements::measure(control, app, ui, host, op));
            } else if constexpr (std::is_same_v<T, Command::Lighting>) {
                // The request says lit and the application stores unlit, so the flag is turned
                // round: lit true sets unlit to false.
                app.execute(korvel_app::application::commands::SetUnlit{.unlit = !op.lit});
                return finish_view_change(control, app, ui, host);
            } else if constexpr (NamesSession<T>) {
                // The session is judged before the missing support, so a client with an old
                // session is told that it is stale, and hears that the operation is unavailable
                // only with a current one.
                if (!session_is_current(app, op.session)) return std::unexpected(rejected(stale_session_text));
                return std::unexpected(not_built(T::op));
            } else {
                // A command marked in is_built but given no branch would end up here and answer
                // unavailable while missing from unavailable_operations, so the two must be
                // changed together.
                return std::unexpected(not_built(T::op));
            }
        },
        command.value);
}

}  // namespace actions

// Gives the text that explains why the application did not do what was asked. A notice takes
// precedence, being the more specific; without one the general status text is used, so there is a
// fallback in either case.
std::string refusal_text(const korvel_app::application::Application& app) {
    if (const auto& refusal = app.notice()) return refusal->text();
    return korvel_app::application::status::text(app.status());
}

}  // namespace control
