/*
 * Turns an agent's navigation request into application commands and returns an acknowledgement the
 * agent can poll. navigate samples the canvas geometry, the aspect and the pending flag, move_view
 * then takes the camera path or the sheet path depending on what is on view, and finish opens the
 * retained operation. Framing a sheet region goes through apply instead, because it may name a
 * sheet that is not displayed and so may have to wait for a load. Refusals come back as message
 * text, and a move is checked before its command is issued, so a refused move leaves the view as
 * it was.
 */
#include "control/navigation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "control/actions.hpp"
#include "control/operations.hpp"
#include "control/sheet_links.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/camera.hpp"

namespace control::navigation {

namespace {

namespace commands = korvel_app::application::commands;
namespace sheet_action = korvel_app::application::sheet_action;
using korvel_app::application::Application;
using korvel_control::navigation::Navigation;

// Used when a frame request leaves its margin out.
constexpr float default_margin = 0.1f;
// Flight covers ten times the travel's length per second for a tenth of a second: the length.
constexpr float flight_speed_per_metre = 10.0f;
constexpr float flight_time_step = 0.1f;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The model stays on view while the pending change only places a drawing in it.
bool model_stays_visible(const Application& app) {
    // While something is being opened, its own places_drawing flag decides and the reader's
    // loading target is not consulted.
    const auto& reading = app.reading();
    if (reading.opening) return reading.opening->places_drawing;
    const auto target = app.reader->loading_target();
    return target && std::holds_alternative<korvel_app::reader::target::Drawing>(*target);
}

// Less strict than fly, which insists on navigation data: here a drawing whose kind is not 2 is
// enough to move the camera.
bool drawable(const korvel_app::reader::ResidentModel& model) { return model.navigation_data || model.drawing.kind != 2; }

// Actions that do not suit a model are refused before the pending state is looked at, so an agent
// gets the specific reason even while content loads.
std::expected<void, std::string> move_model(Application& app, const Navigation& navigation, float aspect) {
    namespace camera = korvel_app::camera;
    const bool reset = std::holds_alternative<Navigation::Reset>(navigation.value);
    if (std::holds_alternative<Navigation::Pixel>(navigation.value) || std::holds_alternative<Navigation::ZoomAt>(navigation.value))
        return refuse(texts::sheet_only);
    if (std::holds_alternative<Navigation::Frame>(navigation.value)) return refuse(texts::frame_elsewhere);
    if (const auto* fly_action = std::get_if<Navigation::Fly>(&navigation.value)) {
        // fly does not test for a pending change itself, so the test has to come before the call.
        if (change_pending(app)) return refuse(texts::needs_content);
        return fly(app, fly_action->travel, fly_action->look, aspect);
    }
    // A reset is the one camera move let through during a change, and then only if the model stays
    // on view; finish makes its operation wait for the load.
    if (change_pending(app) && !(reset && model_stays_visible(app))) return refuse(texts::needs_content);
    const auto& model = app.reading().resident_model;
    if (!model || !drawable(*model)) return refuse(texts::needs_content);
    // Fit is the starting value and has no branch in the visit below. A new navigation action
    // therefore needs a branch of its own, or it would move the camera as a fit.
    camera::Operation operation = camera::Fit{};
    std::visit(
        [&](const auto& action) {
            using T = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<T, Navigation::Reset>) operation = camera::Reset{};
            else if constexpr (std::is_same_v<T, Navigation::Pan>) operation = camera::Pan{action.x, action.y};
            else if constexpr (std::is_same_v<T, Navigation::Orbit>) operation = camera::Orbit{action.yaw, action.pitch};
            else if constexpr (std::is_same_v<T, Navigation::Zoom>) operation = camera::Zoom{action.factor};
        },
        navigation.value);
    app.execute(commands::MoveCamera{aspect, operation});
    return {};
}

// Unlike the model path, no action is accepted while a change is pending. The canvas geometry is
// required up front for each action, although fit and 1:1 do not pass it on.
std::expected<void, std::string> move_sheet(Application& app, const Navigation& navigation,
                                            const SheetCanvasGeometry& geometry) {
    if (change_pending(app)) return refuse(texts::needs_content);
    if (!geometry) return refuse(texts::no_canvas);
    const auto& canvas = *geometry;
    return std::visit(
        [&](const auto& action) -> std::expected<void, std::string> {
            using T = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<T, Navigation::Reset> || std::is_same_v<T, Navigation::Orbit> ||
                          std::is_same_v<T, Navigation::Fly>) {
                return refuse(texts::needs_model);
            } else if constexpr (std::is_same_v<T, Navigation::Frame>) {
                return refuse(texts::frame_elsewhere);
            } else if constexpr (std::is_same_v<T, Navigation::Fit>) {
                app.execute(commands::ChangeSheetView{sheet_action::Fit{}});
            } else if constexpr (std::is_same_v<T, Navigation::Pixel>) {
                app.execute(commands::ChangeSheetView{sheet_action::OneToOne{}});
            } else if constexpr (std::is_same_v<T, Navigation::Pan>) {
                // Both axes are fractions of the canvas height, as on the model.
                app.execute(commands::ChangeSheetView{
                    sheet_action::Pan{canvas, {action.x * canvas.height, action.y * canvas.height}}});
            } else if constexpr (std::is_same_v<T, Navigation::Zoom>) {
                // Offsets are measured from the canvas centre, so {0, 0} zooms about the middle,
                // the same as an anchor of (0.5, 0.5) in the branch below.
                app.execute(commands::ChangeSheetView{sheet_action::ZoomAt{action.factor, {0, 0}, canvas}});
            } else {
                // The anchor is a fraction of the canvas, turned here into an offset from its
                // centre. On an 800 by 600 canvas an anchor of (0.75, 0.25) gives (200, -150).
                const std::array<float, 2> offset{(action.anchor[0] - 0.5f) * canvas.width,
                                                  (action.anchor[1] - 0.5f) * canvas.height};
                app.execute(commands::ChangeSheetView{sheet_action::ZoomAt{action.factor, offset, canvas}});
            }
            return {};
        },
        navigation.value);
}

// The retained operation of a view change; a reset while the next content loads waits for the
// model it resets.
korvel_base::json::Value finish(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                                const Navigation& navigation, bool pending) {
    // The flag was taken before the move was issued. Without a pending change, or for an action
    // other than reset, the view has already changed and the ordinary operation will do.
    if (!pending || !std::holds_alternative<Navigation::Reset>(navigation.value))
        return finish_view_change(control, app, ui, host);
    // finish_view_change asks for its own repaint; this path bypasses it and has to ask here.
    ui.request_repaint();
    const auto& reading = app.reading();
    Expectation expectation;
    expectation.awaiting = true;
    expectation.expects_session = reading.document_open();
    expectation.session = reading.document_revision;
    if (reading.resident_model) {
        // Kind 0 makes the operation succeed when this model is the one shown and no model load is
        // under way.
        expectation.kind = 0;
        expectation.occurrence = reading.resident_model->identity;
    }
    return open_operation(control, app, ui, host, expectation);
}

// A rectangle fills the bounds, narrowed to float, while a zone or a label fills the index; the
// kind tells readers which of the two to use.
korvel_app::sheet::Region region_of(const korvel_control::navigation::FrameRegion& region) {
    using korvel_control::navigation::FrameRegion;
    korvel_app::sheet::Region out;
    if (const auto* rect = std::get_if<FrameRegion::Rect>(&region.value)) {
        out.kind = korvel_app::sheet::Region::Kind::Rect;
        for (std::size_t i = 0; i < 4; ++i) out.rect[i] = static_cast<float>(rect->bounds[i]);
    } else if (const auto* zone = std::get_if<FrameRegion::Zone>(&region.value)) {
        out.kind = korvel_app::sheet::Region::Kind::Zone;
        out.index = zone->index;
    } else {
        out.kind = korvel_app::sheet::Region::Kind::Label;
        out.index = std::get<FrameRegion::Label>(region.value).index;
    }
    return out;
}

// The tables of a sheet whose content has been read; none while it is read or when reading failed.
std::shared_ptr<const korvel_app::sheet::SheetTables> read_tables(Application& app, std::uint64_t entry) {
    const auto& reading = app.reading();
    // The displayed sheet's tables are at hand, so the session lookup is left for other sheets.
    if (app.sheet_on_view() && reading.content_index == entry && reading.sheet_tables) return reading.sheet_tables;
    auto read = resolve_sheet_session(app, reading.document_revision, entry);
    // Both a refused lookup and an empty result mean that the tables cannot be consulted yet,
    // which apply treats as no objection to the region.
    if (!read || !*read) return nullptr;
    return (*read)->tables;
}

}  // namespace

// The view area holds two opposite corners, x at 0 and 2 and y at 1 and 3, so the differences are
// its width and height.
SheetCanvasGeometry canvas_geometry(const Application& app, const HostRecord& host, float pixels_per_point) {
    const auto& image = app.reading().sheet_image;
    if (!image) return std::nullopt;
    const auto& area = host.view_area;
    return korvel_app::sheet::view::Viewport{static_cast<float>(image->width), static_cast<float>(image->height),
                                             area[2] - area[0], area[3] - area[1], pixels_per_point};
}

float viewport_aspect(const HostRecord& host) {
    const auto& area = host.view_area;
    return (area[2] - area[0]) / (area[3] - area[1]);
}

bool change_pending(const Application& app) {
    const auto& reading = app.reading();
    return reading.load_pending() || reading.opening.has_value();
}

// Home is refused before the arguments are validated, and both checks precede the split, so the
// model and sheet paths can rely on finite, in-range values. The aspect serves the model path and
// the geometry the sheet path.
std::expected<void, std::string> move_view(Application& app, const Navigation& navigation, float aspect,
                                           const SheetCanvasGeometry& geometry) {
    if (app.home_shown) return refuse(texts::needs_content);
    if (!navigation.validate()) return refuse(texts::out_of_range);
    if (app.model_shown) return move_model(app, navigation, aspect);
    return move_sheet(app, navigation, geometry);
}

std::expected<void, std::string> fly(Application& app, std::array<float, 3> travel, std::array<float, 2> look,
                                     float aspect) {
    namespace camera = korvel_app::camera;
    if (!app.model_shown) return refuse(texts::flight_needs_model);
    const auto& model = app.reading().resident_model;
    if (!model || !model->navigation_data) return refuse(texts::no_drawable_model);
    // Two nested hypot calls give the length of three components: travel (3, 0, 4) has length 5,
    // direction (0.6, 0, 0.8) and speed 50, which over 0.1 seconds covers 5 metres.
    const float length = std::hypot(std::hypot(travel[0], travel[1]), travel[2]);
    // The floor keeps a step that only turns from dividing by zero: with no travel the direction
    // and the speed both come out as 0.
    const float divisor = std::max(length, std::numeric_limits<float>::min());
    const std::array<float, 3> direction{travel[0] / divisor, travel[1] / divisor, travel[2] / divisor};
    const float speed = flight_speed_per_metre * length;
    // The step is tried on a copy first, so that a refused one issues nothing.
    camera::OrbitView trial = app.camera;
    if (!camera::fly_step(trial,
                          camera::FlyInput{look[0], look[1], direction[0], direction[1], direction[2], speed, flight_time_step},
                          model->scale, aspect))
        return refuse(texts::flight_limits);
    // These must be the same numbers as the trial used, otherwise the accepted step and the issued
    // one could differ.
    app.execute(commands::WalkStep{korvel_app::application::ExploreMovement{
        look[0], look[1], direction[0], direction[1], direction[2], speed, flight_time_step, aspect}});
    return {};
}

// Returns an acknowledgement once the application has accepted the frame, not once it is visible;
// the agent learns that by polling the operation.
std::expected<korvel_base::json::Value, std::string> apply(ControlState& control, Application& app, UiPort& ui,
                                                           const HostRecord& host, const Navigation::Frame& frame) {
    // Wrapping the frame in a Navigation reuses the validation that the other actions pass through
    // in move_view.
    if (!Navigation{frame}.validate()) return refuse(texts::bad_frame);
    ui.request_repaint();
    const float pixels_per_point = ui.pixels_per_point();
    const auto& reading = app.reading();
    if (!reading.document_open() || app.home_shown) return refuse(texts::open_first);

    std::uint64_t entry = 0;
    // A named sheet may be framed while a model or another sheet is shown. Without a name the
    // displayed sheet is meant, so there has to be one.
    if (frame.sheet) {
        entry = *frame.sheet;
    } else {
        if (app.model_shown || !app.sheet_on_view()) return refuse(texts::show_sheet_first);
        entry = reading.content_index;
    }
    // The index can come straight from the agent, so its range is tested before the catalog is
    // read with it.
    if (entry >= reading.catalog.size() || !reading.catalog[entry].sheet)
        return std::unexpected("Entry " + std::to_string(entry) + " is not a sheet");

    const korvel_app::sheet::Region region = region_of(frame.region);
    // A rectangle needs no lookup, whereas a zone or label index has meaning only within the
    // tables of its own sheet.
    if (region.kind != korvel_app::sheet::Region::Kind::Rect) {
        // A sheet not read yet is left to the application, which checks the region when it
        // applies the frame.
        if (const auto tables = read_tables(app, entry); tables && !korvel_app::sheet::focus_bounds(region, tables.get()))
            return std::unexpected("Sheet " + std::to_string(entry) + " has no such zone or label");
    }

    korvel_app::application::SheetViewRequest request;
    request.mode = korvel_app::application::SheetViewRequest::Mode::Region;
    request.margin = frame.margin.value_or(default_margin);
    request.region = region;
    request.sheet = entry;
    app.execute(commands::ShowSheetView{entry, request});
    // The refusal is read before the pending frame: a frame refused while another loads leaves an
    // earlier agent's pending frame in place, which must not pass for this one.
    if (app.notice()) return std::unexpected(refusal_text(app));
    // The request must still be waiting and must name this sheet, otherwise the application did
    // not take it. This is tested before SheetViewportReady is issued below.
    const auto& pending_frame = app.sheet_view_request;
    if (pending_frame.mode == korvel_app::application::SheetViewRequest::Mode::None || pending_frame.sheet != entry)
        return std::unexpected(refusal_text(app));

    // Read after ShowSheetView, which may have started loading the sheet. With nothing pending the
    // geometry is handed over at once; otherwise the operation is left awaiting the content.
    const bool pending = change_pending(app);
    if (!pending) {
        if (const auto geometry = canvas_geometry(app, host, pixels_per_point))
            app.execute(commands::SheetViewportReady{*geometry});
    }
    Expectation expectation;
    expectation.awaiting = pending;
    expectation.expects_session = true;
    expectation.session = reading.document_revision;
    // Kind 1 expects a sheet on view, with the model not shown and the occurrence equal to this
    // entry.
    expectation.kind = 1;
    expectation.occurrence = entry;
    return open_operation(control, app, ui, host, expectation);
}

std::expected<korvel_base::json::Value, std::string> navigate(ControlState& control, Application& app, UiPort& ui,
                                                              const HostRecord& host, const Navigation& navigation) {
    if (const auto* frame = std::get_if<Navigation::Frame>(&navigation.value)) return apply(control, app, ui, host, *frame);
    const float pixels_per_point = ui.pixels_per_point();
    const SheetCanvasGeometry geometry = canvas_geometry(app, host, pixels_per_point);
    const float aspect = viewport_aspect(host);
    // Sampled before the move, because finish must know whether a load was under way when the
    // action arrived.
    const bool pending = change_pending(app);
    if (auto moved = move_view(app, navigation, aspect, geometry); !moved) return std::unexpected(std::move(moved.error()));
    return finish(control, app, ui, host, navigation, pending);
}

}  // namespace control::navigation
