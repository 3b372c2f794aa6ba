// The home page's layout: the welcome form or the recents form, and the details card with its
// preview area and text part.
#include <algorithm>
#include <cmath>

#include "korvel_base/utf8.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/preview_image.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/dialogs/buttons.hpp"
#include "ui/home/facts.hpp"
#include "ui/home/home.hpp"
#include "ui/sheet/sheet_preview_tile.hpp"
#include "ui/shell/status.hpp"

namespace ui::home {

namespace {

namespace layout {
// Compared with the page's width, whereas `two_columns` is compared with the content width left
// after the margins.
inline constexpr float wide = 700;
// Beyond this the content stops growing and stays at the left margin: a page 2000 wide has margin
// 48 and content 1280, with the remaining 672 empty on the right.
inline constexpr float content_cap = 1280;
inline constexpr float two_columns = 560;
inline constexpr float header = 36;
inline constexpr float heading = 32;
inline constexpr float heading_gap = 12;
inline constexpr float welcome_button = 204;
}  // namespace layout

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

// Rounds to the nearest 1/32, so 5.3 becomes 170/32 = 5.3125.
float round_32(float v) { return std::round(v * 32) / 32; }

void open_file(HomeView& view, tk::Ui& ui, float min_width) {
    ButtonSpec spec;
    spec.label = message(ui, "ui-open-file");
    spec.kind = ButtonVariant::Accent;
    spec.min_width = min_width;
    // The button call stands first in the condition so that it is drawn even while the view is
    // busy; a press during that time is then dropped and no request is written.
    if (!button(ui, spec).activated() || view.busy) return;
    view.open_request = platform::picker::OpenDialogRequest{message(ui, "ui-open-dialog-title"), message(ui, "ui-open-dialog-filter")};
}

// Returns null both when no outcome has arrived for the entry and when the outcome is a failure;
// details_body looks the entry up again to tell the two apart. The pointer leads into the map's
// own element, so it must not be kept past a change to that element.
const rm::SharedPreview* loaded_preview(const HomeView& view, const rm::Entry& entry) {
    const auto found = view.previews.previews.find(entry);
    if (found == view.previews.previews.end()) return nullptr;
    return std::get_if<rm::SharedPreview>(&found->second);
}

// Works on its own copy of `page`: when notices take up space, the top edge moves to 24 below
// them, so the illustration and the button are both placed in what remains. The notices must
// therefore be drawn first.
void welcome(HomeView& view, tk::Ui& ui, tk::Rect page, float left, float width, float top_inset) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Rect notices{{left, page.min.y + top_inset + 8}, {left + width, page.max.y}};
    const tk::Rect drawn = ui.child(notices, tk::Direction::TopDown, [&](tk::Ui& area) { recent_store_status(view, area); });
    if (drawn.height() > 0) page.min.y = drawn.max.y + 24;
    // The illustration, tinted by the secondary text colour at 32 %.
    if (view.illustration.picture.width > 0)
        render::sheets::images::home_illustration(view.illustration, ui.ctx(), ui.painter(), page,
                                                  p.text_secondary.gamma_multiply(0.32f));
    // A page narrower than 204 gets a button of its own width, so the button doesn't stick out at
    // the sides.
    const float b = std::min(page.width(), layout::welcome_button);
    const tk::Vec2 c = page.center();
    const tk::Rect button_rect{{c.x - b / 2, c.y - 20}, {c.x + b / 2, c.y + 20}};
    // A negative shrink grows the rectangle by 12 on each side. This patch of background is
    // painted after the illustration and before the button, so that the picture's lines stop short
    // of the button.
    ui.painter().rect_filled(button_rect.shrink(-12), 6, p.background);
    ui.child(button_rect, tk::Direction::TopDown, [&](tk::Ui& area) { open_file(view, area, b); });
}

// Lays the page out twice, because the height of the notices is known only once they are drawn.
// The first geometry, with no notices, places the header, which doesn't depend on them; the second
// moves heading, list and card down by the height measured.
void recents(HomeView& view, tk::Ui& ui, tk::Rect page) {
    PageGeometry g = page_geometry(page, 0);
    ui.child(g.header, tk::Direction::LeftToRight, [&](tk::Ui& row) { open_file(view, row, 84); }, tk::Align::Centre);
    const float top = page.min.y + g.top_inset;
    // Starts 56 below the inset top: the 36 of the header and a gap of 20. Notices 40 high end at
    // 96, and page_geometry then puts the heading at 36 + 16 + 40 + 24 = 116, again 20 lower.
    const tk::Rect notices{{g.left, top + 56}, {g.left + g.content_width, page.max.y}};
    const tk::Rect drawn = ui.child(notices, tk::Direction::TopDown, [&](tk::Ui& area) { recent_store_status(view, area); });
    g = page_geometry(page, drawn.height() > 0 ? drawn.height() : 0);
    ui.child(g.heading, tk::Direction::TopDown, [&](tk::Ui& area) { recent_header(view, area); });
    ui.child(g.list, tk::Direction::TopDown, [&](tk::Ui& area) { recent_list(view, area); });
    ui.child(g.card, tk::Direction::TopDown, [&](tk::Ui& area) {
        tk::ScrollSpec spec;
        spec.id = area.id().with("home-details");
        // Equal minimum and maximum keep the scroll area exactly as high as the card's place,
        // whether the details are shorter or longer than that.
        spec.min_height = g.card.height();
        spec.max_height = g.card.height();
        area.scroll_area(spec, [&](tk::Ui& content) {
            const theme::Palette& p = theme::palette(content);
            Frame frame;
            frame.fill = p.surface;
            frame.stroke = tk::Stroke{1, p.border};
            frame.radius = Corners::same(10);
            // As wide as the scroll area leaves room for, its border included.
            const float width = std::max(content.available().width() - 2, 1.0f);
            framed(content, frame, [&](tk::Ui& inner) { details_card(view, inner, width, g.card.height()); });
        });
    });
}

// A placeholder of the preview area: the file icon above the text, both in the secondary colour.
void placeholder(tk::Ui& ui, tk::Rect area, std::string_view id) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Vec2 c = area.center();
    // The icon is 20 wide, so starting 10 left of the centre centres it; it ends 18 above the
    // middle, and the text line is centred 14 below the middle.
    paint_icon(ui.painter(), Icon::File, {c.x - 10, c.y - 38}, p.text_secondary, 20);
    tk::TextFormat format;
    format.size = 14;
    // Leaves 12 free on each side; the floor of 1 keeps the wrap width positive in a very narrow
    // area.
    const tk::Galley text = ui.layout(message(ui, id), format, tk::TextWrap::elide(std::max(area.width() - 24, 1.0f)));
    const tk::Rect line = tk::Rect::from_min_size({c.x - text.size.x / 2, c.y + 14 - text.size.y / 2}, text.size);
    ui.painter().text(line.min, text, p.text_secondary);
    ui.interact(line, ui.id().with("preview-placeholder"), tk::Sense::hover(), tk::Role::Label, text.text);
}

// One line of text cut to the row, with the whole text as hover text when cut (or `hover`).
void single_line(tk::Ui& ui, std::string_view text, float size, tk::Colour colour, float height,
                 std::optional<std::string_view> hover) {
    // The row takes the full width and a fixed height whatever the text measures, so the lines
    // below don't move when a title changes.
    const tk::Rect row = ui.allocate({ui.available().width(), height});
    tk::TextFormat format;
    format.size = size;
    const tk::Galley galley = ui.layout(text, format, tk::TextWrap::elide(std::max(row.width(), 1.0f)));
    ui.painter().with_clip(row).text({row.min.x, row.center().y - galley.size.y / 2}, galley, colour);
    const tk::Response r = ui.interact(row, ui.next_auto_id(), tk::Sense::hover(), tk::Role::Label, text);
    // A given `hover` wins and is attached even when the text fits; the file name line uses this
    // to offer the whole path.
    if (hover)
        tooltip::attach(ui, r, *hover);
    else if (galley.elided)
        tooltip::attach(ui, r, text);
}

}  // namespace

// The stored selection counts only while it is still in the list; otherwise the first recent entry
// stands in, and an empty list gives nothing. The stored value itself is left as it is, so callers
// should ask here and not read `selected_recent` directly.
std::optional<rm::Entry> effective_selection(const korvel_app::application::Application& app) {
    if (app.selected_recent && std::find(app.recents.begin(), app.recents.end(), *app.selected_recent) != app.recents.end())
        return app.selected_recent;
    if (!app.recents.empty()) return app.recents.front();
    return std::nullopt;
}

// Pure arithmetic with no drawing, so it can be called again once the notices are measured. For a
// page 1000 wide from 0,0 without notices: margin and top inset 32, content 936, header from 32 to
// 68, heading from 84 to 116, list and card from 128. The list is about 396.7 wide and the card
// takes the 515.3 left after a gap of 24.
PageGeometry page_geometry(tk::Rect page, float notices_height) {
    PageGeometry g;
    const float w = page.width();
    if (w < layout::wide) {
        g.margin = 16;
        g.top_inset = 16;
    } else {
        // The margin is 32 up to a page width of 1200, grows evenly to 48 at 1600 and stays there;
        // at 1400 it is 40.
        g.margin = 32 + 16 * std::clamp((w - 1200) / 400, 0.0f, 1.0f);
        g.top_inset = 32;
    }
    g.left = page.min.x + g.margin;
    g.content_width = std::min(page.max.x - g.margin - g.left, layout::content_cap);
    const float top = page.min.y + g.top_inset;
    g.header = {{g.left, top}, {g.left + g.content_width, top + layout::header}};
    float y3 = top + layout::header + 16;
    if (notices_height > 0) y3 += notices_height + 24;
    g.two_columns = g.content_width >= layout::two_columns;
    // The list's share grows more slowly than the content: 240 wide at content 560, 480 at 1136
    // and 540 at the content cap of 1280.
    g.list_width = g.two_columns ? std::min((g.content_width - 1136) * 0.41666666f + 480, 540.0f) : g.content_width;
    g.heading = {{g.left, y3}, {g.left + g.list_width, y3 + layout::heading}};
    const float y4 = y3 + layout::heading + layout::heading_gap;
    if (g.two_columns) {
        g.list = {{g.left, y4}, {g.left + g.list_width, page.max.y}};
        g.card = {{g.left + g.list_width + 24, y4}, {g.left + g.content_width, page.max.y}};
    } else {
        // In one column the list gets 23 % of the height left, within 64 to 128, and the card the
        // rest after a gap of 16. With 400 left the list is 92 high and the card 292.
        g.list = {{g.left, y4}, {g.left + g.content_width, y4 + std::clamp(0.23f * (page.max.y - y4), 64.0f, 128.0f)}};
        g.card = {{g.left, g.list.max.y + 16}, {g.left + g.content_width, page.max.y}};
    }
    return g;
}

// Fills the background first, since everything else is painted over it, then picks the form by
// whether there are recent entries. The geometry computed here serves the welcome form only;
// recents works out its own.
void page_layout(HomeView& view, tk::Ui& ui, tk::Rect page) {
    ui.painter().rect_filled(page, 0, theme::palette(ui).background);
    const PageGeometry g = page_geometry(page, 0);
    if (view.app.recents.empty())
        welcome(view, ui, page, g.left, g.content_width, g.top_inset);
    else
        recents(view, ui, page);
    // The page just drawn shows what the workers hold; it is complete once they hold everything.
    view.state.page_complete = view.metadata.complete(view.app.recents) && view.previews.complete(view.app.recents);
}

// The height grows with the card's width on screens at least 600 wide: 240 at width 632, 256 from
// 716 on, never under 140. Narrower screens get 96. The card's height then limits it, leaving 144
// for the text: a card 300 high allows at most 156. The result doesn't fall below 96 even when the
// card is too low for both.
float preview_height(float screen_width, float width, float height) {
    const float wanted = screen_width >= 600 ? std::clamp((width - 632) * 0.1904762f + 240, 140.0f, 256.0f) : 96.0f;
    return std::min(wanted, std::max(height - 144, 96.0f));
}

// Draws nothing when there is no entry to show. The preview area is allocated before the text
// frame, and its height is passed on because details_body derives one of its gaps from it.
void details_card(HomeView& view, tk::Ui& ui, float width, float height) {
    const auto entry = effective_selection(view.app);
    if (!entry) return;
    const theme::Palette& p = theme::palette(ui);
    const float ph = preview_height(ui.ctx().screen_rect().width(), width, height);
    const tk::Rect area = ui.allocate({width, ph});
    ui.painter().rect(area, tk::CornerRadius{10, 10, 0, 0}, p.background, tk::Stroke{}, tk::StrokeKind::Inside);
    const auto texture = view.state.textures.find(*entry);
    // A recorded source problem comes before the texture, so a picture loaded earlier is not shown
    // for a file that can't be read now.
    if (view.metadata.status.contains(*entry)) {
        placeholder(ui, area, "ui-preview-unavailable");
    } else if (texture != view.state.textures.end()) {
        ui.painter().rect_filled(area.shrink(12), 6, p.background);
        const auto [w, h] = texture->second.texture.size;
        const PreviewImage image{texture->second.texture.texture.id(), {static_cast<float>(w), static_cast<float>(h)}};
        preview_image(ui, image, area, packed_drawing_shadow(view.app.settings));
    } else {
        // An outcome without a texture means there is nothing to draw, be it a failure or a
        // preview whose texture isn't there; no outcome at all means it is still awaited.
        placeholder(ui, area, view.previews.previews.contains(*entry) ? "ui-no-preview-available" : "ui-loading-preview");
    }
    const std::filesystem::path path = korvel_app::history::path_of(*entry);
    Frame frame;
    frame.inner_margin = Margin::same(24);
    framed(ui, frame, [&](tk::Ui& inner) {
        // The 48 is the frame's inner margin of 24 on both sides.
        inner.set_width(std::max(width - 48, 1.0f));
        details_body(view, inner, *entry, path, ph);
    });
}

// Builds the text part from what has arrived so far: the preview gives the title, the metadata the
// facts, and a missing one falls back to the file name or to empty facts. A source problem ends
// the method early, so the preview's own failure is mentioned only when the source has none.
void details_body(HomeView& view, tk::Ui& ui, const rm::Entry& entry, const std::filesystem::path& path, float preview_h) {
    const theme::Palette& p = theme::palette(ui);
    const float spacing = ui.style().item_spacing.y;
    const rm::SharedPreview* preview = loaded_preview(view, entry);
    const std::string title = preview && (*preview)->title ? *(*preview)->title : file_stem_text(path);
    // Kept in a local because the hover text below is only a view into it.
    const std::string shown_path = korvel_base::utf8::decode_lossy(path.native());
    single_line(ui, title, 20, p.text, 28, std::nullopt);
    ui.add_space(4);
    single_line(ui, file_name_text(path), 12, ui.style().weak_text, 20, std::string_view(shown_path));
    ui.add_space(12);
    ButtonSpec open;
    open.label = message(ui, "ui-open-project");
    open.kind = ButtonVariant::Outline;
    open.min_width = 112;
    const tk::Response r = tooltip::attach(ui, button(ui, open), shown_path);
    if (r.activated()) view.open_request = shell::OpenRecent{path};
    // The layout adds its own item spacing, so that is taken off to make the whole gap 16; with a
    // spacing of 6 this adds 10. A spacing above 16 adds nothing.
    ui.add_space(round_32(std::max(0.0f, 16 - spacing)));
    const auto metadata = view.metadata.metadata.find(entry);
    const rm::HomeMetadata facts = metadata == view.metadata.metadata.end() ? rm::HomeMetadata{} : metadata->second;
    project_facts(ui, facts.title, facts.project, facts.author);
    // Makes up for a lower preview: nothing at the full 256, 6 at 250 and the whole 16 from 240
    // down.
    ui.add_space(round_32(std::min(16.0f, std::max(0.0f, 256 - preview_h))));
    const auto status = view.metadata.status.find(entry);
    if (status != view.metadata.status.end()) {
        const bool missing = status->second.kind == rm::SourceStatus::Kind::Missing;
        ui.add_space(std::max(0.0f, 16 - spacing));
        tk::TextFormat format;
        format.size = 16;
        ui.label(ui.label_layout(message(ui, missing ? "ui-file-missing" : "ui-file-unreadable"), format), p.warning);
        ui.add_space(8);
        ui.label(ui.label_layout(message(ui, missing ? "ui-reconnect-the-drive-or-remove-this-shortcut-from-recent-files-openin"
                                                     : "ui-check-file-access-or-remove-this-shortcut-from-recent-files-opening"),
                                 ui.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::at(ui.available().width())));
        ui.add_space(std::max(0.0f, 16 - spacing));
        // A missing file is explained in full by the two texts above; only an unreadable one has
        // its failure text shown.
        if (!missing) failure_details(ui, status->second.text);
        return;
    }
    const auto outcome = view.previews.previews.find(entry);
    // Without an outcome the preview area already says that it is loading, so no line is added
    // here.
    if (outcome == view.previews.previews.end()) return;
    if (const auto* failed = std::get_if<korvel_app::failure::Failure>(&outcome->second)) {
        const tk::Response line = ui.label(message(ui, "ui-preview-unavailable"), tk::TextStyle::Body, p.warning);
        tooltip::attach(ui, line, failure_details_text(ui, *failed));
    }
}

// A path that ends in a separator has an empty last part, and "." or ".." would name nothing
// useful; in these cases the whole path is shown.
std::string file_name_text(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return korvel_base::utf8::decode_lossy(path.native());
    return korvel_base::utf8::decode_lossy(name.native());
}

// Cuts at the last dot only: "plan.v2.pdf" gives "plan.v2". A name without a dot is kept whole.
std::string file_stem_text(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return korvel_base::utf8::decode_lossy(path.native());
    const std::string& text = name.native();
    const std::size_t dot = text.rfind('.');
    // A dot in first place starts a hidden file's name and no extension; cutting there would leave
    // an empty title.
    if (dot == std::string::npos || dot == 0) return korvel_base::utf8::decode_lossy(text);
    return korvel_base::utf8::decode_lossy(text.substr(0, dot));
}

}  // namespace ui::home
