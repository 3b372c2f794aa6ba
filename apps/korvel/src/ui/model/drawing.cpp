/*
 * Turns the model's placeable drawings into named rows and draws the two places where they are
 * handled, the side panel and the strip over the model view. Both start from `shown_model` and
 * rebuild the rows from the application state on each call, so nothing here has to be kept in step
 * with a reloaded model. A row is tied to its drawing by its index in the model's list, which also
 * travels in the placement commands. Clicks become commands on the application, while the open
 * list and the unsaved style flag live in the host's context. The strip is placed against
 * rectangles already in the overlay list and then adds its own. A separate key lookup for list
 * entries stands at the end.
 */
#include "ui/model/drawing.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/selection_frame.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/model/panel_pieces.hpp"
#include "ui/model/resolution.hpp"
#include "ui/sheet/drawing_style.hpp"
#include "ui/shell/status.hpp"

namespace ui::model::drawing {

namespace {

namespace app_ns = korvel_app::application;
namespace commands = app_ns::commands;
using korvel_app::model::drawing::PlaceableDrawing;
using localization::UiMessage;

// These values go out as the second field of `PlaceDrawing`, and the first two are also compared
// with the placed drawing's `kind`, so the command and the state must keep the same numbering.
constexpr std::uint8_t place_only = 0, place_and_cut = 1, remove = 2;
constexpr std::uint8_t no_drawing = 2;  // the placed drawing's kind without one

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

tk::Colour selected_fill(const tk::Ui& ui) {
    return ui.style().dark_mode ? tk::Colour::rgb(0x00, 0x40, 0x46) : tk::Colour::rgb(0xD8, 0xF3, 0xF7);
}

// The drawing's own label: the full title after the sheet's name and " / ".
std::string drawing_label(const PlaceableDrawing& entry) {
    // Cuts at the first separator, so "A1 / Level 2 / East" gives "Level 2 / East"; the 3 is the
    // separator's length. A label without one is returned whole.
    const auto at = entry.label.find(" / ");
    return at == std::string::npos ? entry.label : entry.label.substr(at + 3);
}

// Searches by the stored index, because filtering and sorting make a row's position differ from
// its drawing's index. The result points into `rows` and is valid as long as that vector is
// unchanged; it is null for a drawing that has no row, which callers meet with a fallback title.
const DrawingRow* row_of(const std::vector<DrawingRow>& rows, std::uint64_t index) {
    for (const DrawingRow& r : rows)
        if (r.index == index) return &r;
    return nullptr;
}

// The model shown with its drawing list, or none.
const korvel_app::reader::ResidentModel* shown_model(const app_ns::Application& app) {
    // A model without a scene counts as not shown, so callers can read `model->scene->drawings`
    // after one null check. The pointer is borrowed from the application's resident model.
    if (!app.model_on_view()) return nullptr;
    const auto& model = app.reading().resident_model;
    return model && model->scene ? model.get() : nullptr;
}

}  // namespace

// Gives one element per catalog entry in catalog order, without skipping any, because
// `placement::rows` uses a drawing's `sheet` as a position in this vector.
std::vector<OccurrenceNames> occurrence_names(const app_ns::Application& app) {
    std::vector<OccurrenceNames> out;
    for (const auto& entry : app.reading().catalog) out.push_back({entry.name, entry.label, entry.identifier});
    return out;
}

namespace placement {

std::vector<DrawingRow> rows(const std::vector<PlaceableDrawing>& entries, const std::vector<OccurrenceNames>& occurrences) {
    std::vector<DrawingRow> out;
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const PlaceableDrawing& entry = entries[i];
        // Skipped drawings still count in `i`: with entry 1 of three unavailable, the rows carry
        // the indices 0 and 2, which are the ones the commands and the placed drawing use.
        if (!entry.available) continue;
        DrawingRow row;
        row.index = i;
        // The absolute value lets a plane facing up or down count as a plan alike. For a normal of
        // length 1, 0.9 allows a tilt of about 26 degrees from the third axis; anything steeper is
        // listed with the sections and elevations.
        row.kind = std::abs(entry.plane.normal[2]) >= 0.9 ? DrawingKind::Plan : DrawingKind::SectionOrElevation;
        const std::string label = drawing_label(entry);
        // A sheet number beyond the catalog gives no occurrence, and the row then falls back to
        // the drawing's full label as its title.
        const OccurrenceNames* occurrence = entry.sheet < occurrences.size() ? &occurrences[entry.sheet] : nullptr;
        if (occurrence && occurrence->title)
            row.title = *occurrence->title;
        else if (occurrence && occurrence->second_title)
            row.title = *occurrence->second_title;
        else
            row.title = entry.label;
        // A reference "A-101" and the label "Level 2" give "A-101 · Level 2". An empty reference
        // is treated like a missing one, so that the detail doesn't begin with a bare dot.
        if (occurrence && occurrence->reference && !occurrence->reference->empty())
            row.detail = *occurrence->reference + " \u00B7 " + label;
        else
            row.detail = label;
        out.push_back(std::move(row));
    }
    // Rows that read alike are numbered in order, by the pair before any number is added.
    std::map<std::pair<std::string, std::string>, std::size_t> counts;
    // The counting has to finish before any detail is changed, or the first of two equal rows
    // would no longer match the second.
    for (const DrawingRow& r : out) ++counts[{r.title, r.detail}];
    std::map<std::pair<std::string, std::string>, std::size_t> seen;
    for (DrawingRow& r : out) {
        // The key is a copy taken before the number is appended, so it still matches the counted
        // pair. Two rows ("Ground", "Plan") become "Plan 1" and "Plan 2", while a pair that occurs
        // once stays as it is.
        const std::pair<std::string, std::string> key{r.title, r.detail};
        if (counts[key] >= 2) r.detail += " " + std::to_string(++seen[key]);
    }
    // The sort comes after the numbering, so numbers follow catalog order even where equal names
    // fall into different kinds. It must be stable to keep catalog order within each kind.
    std::stable_sort(out.begin(), out.end(), [](const DrawingRow& a, const DrawingRow& b) {
        return a.kind == DrawingKind::Plan && b.kind != DrawingKind::Plan;
    });
    return out;
}

// The failed drawing may have no row any more, in which case the message is built with an empty
// title. Both texts wrap at the width measured before the first is added.
void failure(tk::Ui& ui, const std::vector<DrawingRow>& rows, std::uint64_t index, const korvel_app::failure::Failure& failure) {
    const DrawingRow* row = row_of(rows, index);
    const theme::Palette& p = theme::palette(ui);
    const float width = ui.available().width();
    ui.label(ui.label_layout(text(ui, UiMessage::text_value("ui-could-not-place-drawing", row ? row->title : "")), tk::TextFormat{},
                             tk::TextWrap{width}),
             p.error);
    ui.label(ui.label_layout(localization::failure_text_in(ContextLocalization(ui.ctx()), ui::status::shown(failure)), tk::TextFormat{},
                             tk::TextWrap{width}),
             p.text_secondary);
}

void group_header(tk::Ui& ui, std::string_view message_id) { ui.label(message(ui, message_id), tk::TextStyle::Body, theme::palette(ui).text_secondary); }

}  // namespace placement

// The card fills the width that is left, and the row inside reports its button through `clicked`,
// which is returned once the frame has been drawn.
bool current_card(tk::Ui& ui, std::string_view title, std::string_view subtitle, tk::Colour title_colour, tk::Colour subtitle_colour,
                  std::string_view button_message_id) {
    Frame frame;
    frame.fill = selected_fill(ui);
    frame.radius = Corners::same(8);
    frame.inner_margin = Margin{12, 8, 10, 10};
    bool clicked = false;
    framed(ui, frame, [&](tk::Ui& inner) {
        inner.set_min_width(inner.available().width());
        panel_pieces::drawing_notice_row(inner, {title, title_colour, subtitle, subtitle_colour, button_message_id, clicked});
    });
    return clicked;
}

std::optional<std::uint64_t> preparing(const app_ns::Application& app) {
    const auto& reading = app.reading();
    // A running or a queued job is enough, but the opening in progress must be one that places a
    // drawing; loading of another sort gives no result here.
    if (!(reading.running_job || reading.queued_request) || !reading.opening || !reading.opening->places_drawing) return std::nullopt;
    const auto* model = shown_model(app);
    if (!model || !reading.pending_drawing) return std::nullopt;
    const auto& placed = model->drawing;
    // Asking again for the drawing already placed, as the cut box does, isn't a new drawing: with
    // 3 placed, a pending 3 gives none and a pending 5 gives 5. The kind is tested first because
    // the index means nothing without a placed drawing, so a pending 0 is still reported then.
    if (placed.kind != no_drawing && placed.index == *reading.pending_drawing) return std::nullopt;
    return reading.pending_drawing;
}

namespace {

// A list row: 44 points across, the icon, the title and the detail; true when clicked.
bool list_row(tk::Ui& ui, const DrawingRow& row, bool selected) {
    // Space, input and description are handled before the visibility test, so that scrolling
    // doesn't change the list's height or the order in which rows take their automatic ids.
    const tk::Rect rect = ui.allocate({ui.available().width(), 44});
    const tk::Response r = ui.interact(rect, ui.next_auto_id(), tk::Sense::clickable(), tk::Role::Button, row.title);
    ui.ctx().describe(r.id, rect, tk::WidgetInfo::of(tk::WidgetKind::SelectableLabel, true, row.title, selected));
    const tk::Painter painter = ui.painter();
    // A row scrolled out of sight takes its place and input but is not laid out or painted.
    if (!rect.intersect(painter.clip()).is_positive()) return r.activated();
    selection_frame(ui, rect, selection_flags(ui, r, selected));
    const theme::Palette& p = theme::palette(ui);
    paint_icon(painter, Icon::File, {rect.min.x + 10, rect.center().y - 10}, p.text, 20);
    // The text starts at 40, after the icon's 10 to 30 and a gap of 10, and long titles are cut 8
    // before the right edge. Intersecting with the current clip keeps a half-scrolled row from
    // painting outside the list.
    const tk::Painter clipped = painter.with_clip(tk::Rect{{rect.min.x + 40, rect.min.y}, {rect.max.x - 8, rect.max.y}}.intersect(painter.clip()));
    clipped.text({rect.min.x + 40, rect.min.y + 6}, ui.layout(row.title, tk::TextFormat{14, tk::FontFamily::proportional()}), p.text);
    clipped.text({rect.min.x + 40, rect.min.y + 25}, ui.layout(row.detail, tk::TextFormat{12, tk::FontFamily::proportional()}), p.text_secondary);
    return r.activated();
}

}  // namespace

void panel(ShellContext& context, tk::Ui& ui) {
    app_ns::Application& app = context.app;
    const auto* model = shown_model(app);
    // 1.
    if (!model) return;
    const theme::Palette& p = theme::palette(ui);
    // Without a flag from the host, `choosing` refers to this local, so a click on the change
    // button is forgotten when the call ends.
    bool unkept = false;
    bool& choosing = context.choosing_drawing ? *context.choosing_drawing : unkept;
    // 2.
    const std::vector<DrawingRow> rows = placement::rows(model->scene->drawings, occurrence_names(app));
    const auto& placed = model->drawing;
    const bool has_placed = placed.kind != no_drawing;
    // The cut setting is read from the placed drawing, not from a copy kept by the panel, so the
    // box and the next request start from what the model shows.
    const std::uint8_t cut_mode = has_placed && placed.kind == place_and_cut ? place_and_cut : place_only;
    const std::optional<std::uint64_t> prepared = preparing(app);
    const auto& failed = app.reading().placement_failure;
    // The branches below only fill this in, and it is issued as the last step, so one call sends
    // at most one placement command.
    std::optional<commands::PlaceDrawing> request;
    // There are three cases: no rows, the list, or the card. With a drawing placed, the list
    // appears only while `choosing` is set. With none placed it is the normal view and gives way
    // to the card when a drawing is being prepared and `choosing` is off.
    if (rows.empty()) {
        // 3.
        ui.label(ui.label_layout(message(ui, "ui-no-drawing-can-be-placed"), tk::TextFormat{}, tk::TextWrap{ui.available().width()}));
        ui.label(ui.label_layout(message(ui, "ui-drawing-placement-note"), tk::TextFormat{}, tk::TextWrap{ui.available().width()}),
                 p.text_secondary);
    } else if (has_placed ? choosing : !(prepared && !choosing)) {
        // 5. The list.
        if (failed) placement::failure(ui, rows, failed->drawing, failed->failure);
        std::optional<std::uint64_t> clicked;
        for (const auto& [kind, header] : {std::pair{DrawingKind::Plan, "ui-plans"}, std::pair{DrawingKind::SectionOrElevation, "ui-sections-and-elevations"}}) {
            // A kind without rows gets no header.
            if (std::none_of(rows.begin(), rows.end(), [&](const DrawingRow& r) { return r.kind == kind; })) continue;
            placement::group_header(ui, header);
            for (const DrawingRow& r : rows)
                if (r.kind == kind && list_row(ui, r, has_placed && r.index == placed.index)) clicked = r.index;
        }
        // A click closes the list in each case. Picking the placed drawing does no more than that,
        // picking another one carries its cut setting over, and a first placement starts without a
        // cut.
        if (clicked) {
            choosing = false;
            if (!has_placed)
                request = commands::PlaceDrawing{*clicked, place_only};
            else if (*clicked != placed.index)
                request = commands::PlaceDrawing{*clicked, cut_mode};
        }
    } else {
        // 6. The card.
        const std::uint64_t subject = prepared ? *prepared : placed.index;
        // The prepared drawing takes precedence over the placed one. Without a placed drawing this
        // branch is reached only when one is being prepared, so `placed.index` is not read for a
        // drawing that isn't there.
        const DrawingRow* row = row_of(rows, subject);
        const std::string title = row ? row->title : "";
        std::string subtitle;
        if (row) subtitle = prepared ? row->detail + " \u00B7 " + message(ui, "ui-preparing-drawing-esc-cancels") : row->detail;
        // One button serves both states: it cancels the loading while a drawing is prepared and
        // otherwise opens the list.
        if (current_card(ui, title, subtitle, p.text, p.text_secondary, prepared ? "ui-cancel" : "ui-change")) {
            if (prepared)
                app.execute(commands::CancelLoading{});
            else
                choosing = true;
        }
        // Set by the retry button or by the cut box below; either way the request goes out with
        // `mode`, so a retry beside a placed drawing keeps its cut setting.
        std::optional<std::uint64_t> chosen;
        if (failed) {
            placement::failure(ui, rows, failed->drawing, failed->failure);
            Button again;
            again.label = message(ui, "ui-try-again");
            again.variant = ButtonVariant::Outline;
            if (again.show(ui).activated()) chosen = failed->drawing;
        }
        std::uint8_t mode = cut_mode;
        bool clear = false;
        if (has_placed) {
            bool cut = cut_mode == place_and_cut;
            // Switching the cut places the same drawing again in the other mode: ticking the box
            // for drawing 4 sends {4, 1}. The comparison with `cut_mode` drops a change that ends
            // where it began.
            if (focus_ring(ui, cut, message(ui, "ui-cut-at-drawing")).changed && cut != (cut_mode == place_and_cut)) {
                mode = cut ? place_and_cut : place_only;
                chosen = placed.index;
            }
            if (prepared) {
                const DrawingRow* current = row_of(rows, placed.index);
                ui.label(ui.label_layout(text(ui, UiMessage::text_value("ui-current-drawing-stays", current ? current->title : "")),
                                         tk::TextFormat{}, tk::TextWrap{ui.available().width()}),
                         p.text_secondary);
            }
            ui.separator();
            placement::group_header(ui, "ui-display");
            // The host's optional flag is passed through a local byte, and the value the style
            // controls leave in it is written back afterwards. Without a host flag the controls
            // start from 0.
            bool unsaved_flag = context.drawing_style_pending && *context.drawing_style_pending;
            std::uint8_t unsaved = unsaved_flag ? 1 : 0;
            drawing_style::show(app, unsaved, ui);
            if (context.drawing_style_pending) *context.drawing_style_pending = unsaved != 0;
            Button b;
            b.label = message(ui, "ui-clear-drawing-cut");
            b.variant = ButtonVariant::Outline;
            clear = b.show(ui).activated();
        }
        // Clearing wins over a retry or a cut change made in the same frame.
        if (clear)
            request = commands::PlaceDrawing{0, remove};
        else if (chosen)
            request = commands::PlaceDrawing{*chosen, has_placed ? mode : place_only};
    }
    // 7. Room volumes.
    if (!model->room_volumes.empty()) {
        ui.separator();
        placement::group_header(ui, "ui-room-volumes");
        const bool idle = !app.reading().load_pending();
        // The value 2 follows the model's own default, 1 shows the volumes and anything else hides
        // them.
        bool shown = app.room_volumes == 2 ? model->room_volumes_shown_by_default : app.room_volumes == 1;
        const bool before = shown;
        bool toggled = false;
        // While a load is pending the box is disabled, and `idle` is tested again before the
        // command is sent.
        ui.disabled_scope(!idle, [&](tk::Ui& scope) { toggled = focus_ring(scope, shown, message(scope, "ui-show-zones")).changed; });
        if (idle && toggled && shown != before) app.execute(commands::ShowRoomVolumes{shown});
    }
    // 8.
    if (request) app.execute(*request);
}

// The strip is centred, so the tighter side sets the room on both. In a view 600 wide the centre
// is 300 and half is 292, which gives 224. A compass in the lower half starting at x = 500 leaves
// 500 − 16 − 300 = 184, so 8 remains and is raised to 48.
float strip_title_width(tk::Rect viewer, std::optional<float> taken_top, std::optional<tk::Rect> compass) {
    const float x = (viewer.min.x + viewer.max.x) / 2;
    const float y_ref = taken_top.value_or(viewer.max.y - 56);
    const float h = (viewer.max.x - viewer.min.x) / 2;
    // The compass narrows the strip only when it reaches into the lower half and its top lies
    // above the reference height; the side it is on decides which of its edges counts.
    float a = h;
    if (compass && y_ref > compass->min.y && compass->max.y > (viewer.min.y + viewer.max.y) / 2)
        a = x < compass->center().x ? compass->min.x - 16 - x : x - compass->max.x - 16;
    const float half = std::min(a, h - 8);
    return std::clamp(2 * half - 360, 48.0f, 260.0f);
}

// The cut mode is reduced to a yes or no for the strip, and the column keeps `width` as its
// minimum, so a short title doesn't make the strip narrower. The unsaved flag can be written back
// only after the strip has been drawn.
void strip_child(ShellContext& context, tk::Ui& ui, std::string_view title, std::string_view detail, float width,
                 std::uint64_t drawing, std::uint8_t cut_mode) {
    bool cut = cut_mode == place_and_cut;
    bool pending = context.drawing_style_pending && *context.drawing_style_pending;
    std::uint8_t unsaved = pending ? 1 : 0;
    panel_pieces::DrawingStrip strip{context.app, drawing, cut, unsaved, [&](tk::Ui& column) {
                                         column.set_min_width(width);
                                         const theme::Palette& p = theme::palette(column);
                                         pieces::strip_title(column, width, {std::string(title), tk::TextFormat{}, p.text},
                                                             {std::string(detail), tk::TextFormat{}, p.text_secondary});
                                     }};
    panel_pieces::drawing_strip(ui, strip);
    if (context.drawing_style_pending) *context.drawing_style_pending = unsaved != 0;
}

void active_strip(ShellContext& context, tk::Ui& ui, tk::Rect viewer) {
    app_ns::Application& app = context.app;
    const auto* model = shown_model(app);
    // 1.
    if (!model || model->drawing.kind == no_drawing) return;
    // 2.
    const std::vector<DrawingRow> rows = placement::rows(model->scene->drawings, occurrence_names(app));
    const DrawingRow* row = row_of(rows, model->drawing.index);
    // A placed drawing that no longer has a row still gets a strip, under a general title and
    // without a detail, so it can still be cleared.
    const std::string title = row ? row->title : message(ui, "ui-drawing");
    const std::string detail = row ? row->detail : "";
    // 3.
    std::optional<float> taken_top;
    // The first overlay rectangle is taken as the one to stay above, so the order in which
    // overlays are added matters. With none and a view ending at 800, the reference is 744 and the
    // strip's lower edge 736.
    if (context.overlays && !context.overlays->empty()) taken_top = context.overlays->front().min.y;
    const float y_ref = taken_top.value_or(viewer.max.y - 56);
    const float width = strip_title_width(viewer, taken_top, context.compass);
    // 4 and 5.
    PanelOptions area;
    area.id = "active-drawing-strip";
    area.position = {(viewer.min.x + viewer.max.x) / 2, y_ref - 8};
    // The position names the strip's bottom centre, so it grows upward and to both sides.
    area.pivot = {0.5f, 1.0f};
    area.constrain = viewer.shrink(8);
    area.adjust = [](Frame f) {
        f.inner_margin = Margin::same(12);
        f.radius = Corners::same(16);
        return f;
    };
    const std::uint8_t cut_mode = model->drawing.kind == place_and_cut ? place_and_cut : place_only;
    const std::uint64_t index = model->drawing.index;
    const auto shown = floating_panel(ui.ctx(), area, [&](tk::Ui& inner) {
        inner.horizontal([&](tk::Ui& line) { strip_child(context, line, title, detail, width, index, cut_mode); });
    });
    // 6.
    if (context.overlays) context.overlays->push_back(shown.response.rect);
}

}  // namespace ui::model::drawing

namespace ui::model {

// The vector is taken by value so that the match can be moved out. With a = 0 the key isn't
// compared at all: (0, 42) finds the first entry listing 42 among its identifiers, not one whose
// key is (0, 42).
std::optional<KeyedEntry> entry_for_key(std::vector<KeyedEntry> entries, std::uint64_t a, std::uint64_t b) {
    for (KeyedEntry& entry : entries) {
        if (entry.empty) continue;
        const bool matches = a == 0 ? std::find(entry.identifiers.begin(), entry.identifiers.end(), b) != entry.identifiers.end()
                                    : entry.key == std::pair{a, b};
        if (matches) return std::move(entry);
    }
    return std::nullopt;
}

}  // namespace ui::model
