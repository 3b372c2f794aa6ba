/*
 * Carries out an agent's activations on the sheet on view and answers each accepted one with a
 * retained operation. The entry points first require the given session and occurrence to be the
 * active sheet, then execute an application command. Where something is followed, offered or
 * picked, success is judged by reading the application's state back afterwards, so the checks must
 * stay behind the command. Following a link can start a load and therefore builds its own
 * expectation; the other activations share `on_this_sheet`.
 */
#include "control/sheet_activation.hpp"

#include "control/actions.hpp"
#include "control/operations.hpp"
#include "control/sheet_links.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/sheet/view.hpp"

namespace control::sheet_activation {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;

// The retained operation of an activation: it awaits nothing and expects the sheet on view.
korvel_base::json::Value on_this_sheet(ControlState& control, const Application& app, UiPort& ui, const HostRecord& host,
                                       std::uint64_t session, std::uint64_t occurrence) {
    Expectation expectation;
    expectation.expects_session = true;
    expectation.session = session;
    expectation.kind = 1;
    expectation.occurrence = occurrence;
    return open_operation(control, app, ui, host, expectation);
}

}  // namespace

Result open_sheet_link(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                       const korvel_control::Command::OpenSheetLink& op) {
    if (auto active = require_active_sheet(app, op.session, op.occurrence); !active) return std::unexpected(std::move(active.error()));
    const auto& reading = app.reading();
    const auto& links = reading.sheet_links;
    // The links may be absent altogether, and the region is an index into them: with 4 entries, 3
    // is the last one accepted.
    if (!links || op.region >= links->entries.size()) return std::unexpected(std::string(texts::region_unavailable));
    const auto& target = links->entries[op.region].target;
    if (!target.resolved()) return std::unexpected(std::string(texts::cannot_follow));
    // Copied before the command runs, because `target` refers into the links of the sheet being
    // left and need not outlive the follow.
    const std::uint64_t destination = target.sheet;

    // A refusal is read from the slot right after the command: a follow refused while another
    // load is under way, or one to the sheet already on view, would otherwise pass the checks
    // below as a success.
    app.reader->notice().reset();
    app.execute(commands::FollowSheetLink{op.occurrence, op.region});
    if (app.notice()) return std::unexpected(refusal_text(app));
    // An accepted follow shows in one of two ways: a load is under way, or the destination is
    // already on view. For a link to sheet 7 without a load, the content index must be 7; if
    // neither holds, the follow is answered as refused.
    const bool pending = reading.load_pending();
    const bool arrived = app.sheet_on_view() && reading.content_index == destination;
    if (!pending && !arrived) return std::unexpected(refusal_text(app));

    // Framed on the same sheet: the pending frame is applied in this frame, on the canvas the
    // view has.
    const auto& area = host.view_area;
    // The area holds two corners, left and top before right and bottom: {100, 50, 900, 650} gives
    // a canvas of 800 by 600. An empty canvas, a missing sheet image or a pending load skips the
    // framing.
    const float width = area[2] - area[0], height = area[3] - area[1];
    if (!pending && reading.sheet_image && width > 0 && height > 0) {
        app.execute(commands::SheetViewportReady{korvel_app::sheet::view::Viewport{
            static_cast<float>(reading.sheet_image->width), static_cast<float>(reading.sheet_image->height), width, height,
            ui.pixels_per_point()}});
    }
    Expectation expectation;
    // Asked again instead of reusing `pending`, since the viewport command may have run in
    // between; the record should describe the state it is opened over.
    expectation.awaiting = reading.load_pending();
    expectation.expects_session = true;
    expectation.session = op.session;
    expectation.kind = 1;
    // The sheet the link leads to, not `op.occurrence`, which is the one it was followed from. The
    // session stays the same.
    expectation.occurrence = destination;
    return open_operation(control, app, ui, host, expectation);
}

Result activate_sheet_link(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                           const korvel_control::Command::ActivateSheetLink& op) {
    if (auto active = require_active_sheet(app, op.session, op.occurrence); !active) return std::unexpected(std::move(active.error()));
    // Checked before any command, so a list that is too long leaves an open link choice as it was.
    if (op.regions.size() > limits::regions) return std::unexpected(std::string(texts::too_many_regions));
    // An empty list is a valid request: it closes the link choice and is accepted without reading
    // anything back.
    if (op.regions.empty()) {
        app.execute(commands::CloseLinkChoice{});
    } else {
        // Kept for the comparison below. The offer counts only when the open choice belongs to
        // this sheet and holds the same regions in the same order, so a choice with some of them
        // left out is answered as unavailable.
        std::vector<std::uint64_t> regions(op.regions.begin(), op.regions.end());
        app.execute(commands::OfferLinks{regions});
        const auto& choice = app.link_choice;
        if (!choice || choice->sheet != op.occurrence || choice->links != regions)
            return std::unexpected(std::string(texts::regions_unavailable));
    }
    return on_this_sheet(control, app, ui, host, op.session, op.occurrence);
}

Result activate_sheet_label(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                            const korvel_control::Command::ActivateSheetLabel& op) {
    if (auto active = require_active_sheet(app, op.session, op.occurrence); !active) return std::unexpected(std::move(active.error()));
    if (op.label) {
        // Kind 2 is a label, with its number in `first`. Both are compared afterwards, so element
        // info still open for a different pick does not pass as success.
        app.execute(commands::PickSheetElement{2, *op.label, 0});
        const auto* info = app.sheet_part_a();
        if (!info || info->pick.kind != 2 || info->pick.first != *op.label)
            return std::unexpected(std::string(texts::label_unavailable));
    } else {
        // No label means closing the info, which succeeds whether or not any was open.
        app.execute(commands::CloseElementInfo{});
    }
    return on_this_sheet(control, app, ui, host, op.session, op.occurrence);
}

Result activate_sheet_row(ControlState& control, Application& app, UiPort& ui, const HostRecord& host,
                          const korvel_control::Command::ActivateSheetRow& op) {
    if (auto active = require_active_sheet(app, op.session, op.occurrence); !active) return std::unexpected(std::move(active.error()));
    if (op.row) {
        const std::uint64_t row = *op.row;
        // Kind 1 picks an element within the row and kind 0 the row alone, with 0 in place of the
        // element. `*op.row` may itself be 0, which is a row and not an omission.
        app.execute(commands::PickSheetElement{static_cast<std::uint8_t>(op.element ? 1 : 0), op.element.value_or(0), row});
        const auto* info = app.sheet_part_a();
        const auto* hits = app.sheet_part_b();
        // A row picked alone may open its own info or a list of hits, and either one is a success;
        // a pick with an element accepts that element's info only. Row 4 alone needs kind 0 with
        // `second` 4, or hits for row 4. Row 4 with element 9 needs kind 1, `first` 9 and `second`
        // 4.
        const bool row_opened = info && info->pick.kind == 0 && info->pick.second == row && !op.element;
        const bool element_opened =
            info && info->pick.kind == 1 && info->pick.second == row && op.element && info->pick.first == *op.element;
        const bool list_opened = !op.element && hits && hits->row == row;
        if (!row_opened && !element_opened && !list_opened) return std::unexpected(std::string(texts::row_unavailable));
    } else {
        // Without a row any given element is ignored and the info is closed.
        app.execute(commands::CloseElementInfo{});
    }
    return on_this_sheet(control, app, ui, host, op.session, op.occurrence);
}

}  // namespace control::sheet_activation
