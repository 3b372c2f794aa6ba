// The content browser and the sheet preview tile over scripted frames, with the real application
// core over the scripted reader and the English catalog: the row layout (columns, indents, depth,
// collapsed groups, rows kept between frames), the texts of items, pointer and keyboard rules,
// the width handle, what reaches the thumbnail scheduler and the repaints it asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "application_support.hpp"
#include "ui/browser/browser.hpp"
#include "ui/sheet/sheet_preview_tile.hpp"
#include "ui_frames.hpp"

namespace content_browser_test {
namespace {

using namespace ui_test;
using korvel_app::reader::CatalogEntry;
namespace cmd = korvel_app::application::commands;
namespace reader = korvel_app::reader;
namespace b = ui::browser;

// An entry titled `name` under `parent`, as the reader names it.
CatalogEntry named(std::string name, std::optional<std::uint64_t> parent) {
    // title and label copy the name before the last use moves it away; moving first would leave
    // them without the text.
    CatalogEntry e;
    e.title = name;
    e.label = name;
    e.name = std::move(name);
    e.parent = parent;
    return e;
}

// parent is an index into the catalog handed to open, so the order of entries in a test decides
// which numbers its groups and sheets use. No parent puts the entry at the top level.
CatalogEntry group(std::string name, std::optional<std::uint64_t> parent = std::nullopt) {
    CatalogEntry e = named(std::move(name), parent);
    e.group = true;
    return e;
}

CatalogEntry sheet(std::string name, std::optional<std::uint64_t> parent = std::nullopt) {
    CatalogEntry e = named(std::move(name), parent);
    e.sheet = true;
    return e;
}

// The texture kept for an entry, if any.
std::optional<TextureId> texture_of(const ui::browser::textures::TextureCache& cache, std::uint64_t entry) {
    for (const auto& [key, kept] : cache)
        if (key.entry == entry) return kept.texture.texture.id();
    return std::nullopt;
}

// A plain grey picture of three bytes per pixel. Each call takes a new serial, so two pictures of
// the same size still count as different ones for the texture cache; the last test relies on that.
std::shared_ptr<reader::PreviewImage> picture(std::uint32_t width, std::uint32_t height) {
    auto image = std::make_shared<reader::PreviewImage>();
    image->width = width;
    image->height = height;
    image->rgb.assign(std::size_t{width} * height * 3, 0x40);
    image->serial = reader::next_preview_serial();
    return image;
}

// The text without the isolation marks that placeables of messages carry.
std::string plain(std::string text) {
    // The search starts over after each erasure and stops when a mark is no longer found, so
    // nested and repeated marks are removed too.
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
    return text;
}

// A panel `width` wide at (16, 16) running the section, then the upkeep, every frame.
struct Browser {
    Frames f;
    korvel_app::testing::Session s;
    b::BrowserView view;
    // Set by the section when a sheet is opened. Nothing here clears it between frames, so a test
    // resets it by hand before expecting it to stay false.
    bool focus_content = false;
    bool blocked = false;
    bool sheet_busy = false;
    std::function<void()> clear_marker;
    float width = 360;
    float height = 700;
    Rect panel;

    explicit Browser(std::string_view region = "en-US") {
        f.in_english(region);
        f.screen = Rect{{0, 0}, {1280, 800}};
    }

    FullOutput frame(std::vector<InputEvent> events = {}) {
        // The panel is worked out anew in each frame, so a test can change width and see it in the
        // next one. The upkeep must follow the section, because it takes the list of entries that
        // the section has just shown.
        return f.run(std::move(events), [&](Ui& root) {
            panel = Rect::from_min_size({16, 16}, {width, height});
            root.child(panel, Direction::TopDown, [&](Ui& ui) {
                b::Env env{view, s.app, blocked, focus_content, clear_marker};
                b::published_content(ui, env);
            });
            b::upkeep(view, s.app, sheet_busy, *f.ctx);
        });
    }
    void open(std::vector<CatalogEntry> catalog) {
        s.open(std::move(catalog), std::nullopt);
        // One frame runs at once so that rows and rectangles exist when open returns.
        frame();
    }
    // Edits made through this go straight into the reader's state, without a command, and show in
    // the next frame.
    reader::ReadingState& state() { return s.reader->edit(); }
    // The item whose accessible name is `title`.
    std::optional<AccessNode> item(std::string_view title) const { return f.node(title); }
    Rect rect_of(std::string_view title) const {
        const auto node = item(title);
        return node ? node->rect : Rect{};
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& shape : f.ctx->shapes())
            if (shape.kind == Shape::Text) out.push_back(shape.text);
        return out;
    }
    bool shows(std::string_view text) const {
        const auto all = texts();
        return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return plain(t) == text; });
    }
    // The tooltip of the item `title` after the pointer rested on it.
    std::string hover(std::string_view title) {
        // The position is taken before the pointer moves; the quiet frames afterwards let it rest
        // long enough for the tooltip.
        const Vec2 at = rect_of(title).center();
        frame({move_to(at)});
        for (int i = 0; i < 11; ++i) frame();
        std::string out;
        // The tooltip is found through the item's id, built from the document revision and the
        // index in the catalog. The title must therefore be one of the catalog's; an empty result
        // means that no tooltip text was drawn.
        const Id owner = b::index::item_id(state().document_revision, std::find_if(state().catalog.begin(), state().catalog.end(),
                                                                                  [&](const CatalogEntry& e) { return e.title == title; }) -
                                                                         state().catalog.begin());
        for (const auto& shape : f.shapes_in("tavlix-tooltip#" + std::to_string(owner.value)))
            if (shape.kind == Shape::Text) out += shape.text;
        return plain(out);
    }
    void thumbnails() {
        s.run(cmd::SetBrowserLayout{360, b::thumbnails_mode, false});
        frame();
    }
};

std::vector<CatalogEntry> flat_sheets(std::size_t n) {
    std::vector<CatalogEntry> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(sheet("Sheet " + std::to_string(i)));
    return out;
}

TEST(ContentBrowser, ColumnsAndCardCells) {
    struct Case {
        float width;
        std::uint64_t columns;
    };
    // The second column appears at 328, not at 327. A width of 1000 stops at four columns, and one
    // column remains for narrow and even negative widths.
    for (const Case c : {Case{600, 3}, Case{150, 1}, Case{1000, 4}, Case{155, 1}, Case{327, 1}, Case{328, 2}, Case{-5, 1}})
        EXPECT_EQ(b::column_count(c.width), c.columns) << c.width;

    Browser t;
    t.width = 600;
    t.open(flat_sheets(5));
    t.thumbnails();
    ASSERT_EQ(t.view.rows.size(), 2u);
    EXPECT_EQ(t.view.rows[0].entries, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(t.view.rows[1].entries, (std::vector<std::uint64_t>{3, 4}));
    // Cards are 216 high with 12 between rows, so the second row starts at 228.
    EXPECT_EQ(t.view.rows[1].top, 216 + 12.0f);
    const Rect first = t.rect_of("Sheet 0"), second = t.rect_of("Sheet 1");
    // Three columns leave two gaps of 16: (600 - 32) / 3 gives about 189.33 for each card.
    EXPECT_NEAR(first.width(), (600 - 32) / 3.0f, 1e-3f);
    EXPECT_NEAR(second.min.x - first.max.x, 16, 1e-3f);
    EXPECT_EQ(first.height(), 216);
}

TEST(ContentBrowser, IndentsDepthAndCollapsedGroups) {
    Browser t;
    // 0 Site / 1 Block / 2 Level (depth 2) / 3 Plan (depth 3); 4 Loose
    t.open({group("Site"), group("Block", 0), group("Level", 1), sheet("Plan", 2), sheet("Loose")});
    t.state().expanded = {0, 1, 2};
    t.frame();
    // Each level indents by 12: depth 2 gives 24 and depth 3 gives 36.
    EXPECT_EQ(t.rect_of("Level").min.x - t.panel.min.x, 24) << "a group at depth 2";
    EXPECT_EQ(t.rect_of("Plan").min.x - t.panel.min.x, 36);
    EXPECT_EQ(t.rect_of("Level").height(), 36);
    EXPECT_EQ(t.rect_of("Plan").height(), 52);
    EXPECT_EQ(t.rect_of("Block").min.y - t.rect_of("Site").max.y, 4);

    t.width = 130;
    t.frame();
    // Depth asks for 36, but 130 - 120 leaves 10, and the smaller of the two wins.
    EXPECT_EQ(t.rect_of("Plan").min.x - t.panel.min.x, 10) << "at most the width less 120";

    // Collapsing Block hides Level and Plan in the list, but not Plan among the cards.
    t.state().expanded = {0, 2};
    // Level is still in the set of open groups, but its parent is closed. A row shows when the
    // whole chain of groups above it is open.
    t.width = 360;
    t.frame();
    EXPECT_TRUE(t.item("Block"));
    EXPECT_FALSE(t.item("Level"));
    EXPECT_FALSE(t.item("Plan"));
    t.thumbnails();
    EXPECT_TRUE(t.item("Plan"));
    EXPECT_FALSE(t.item("Block")) << "groups are no cards";

    // A chain of 40 nested groups: the innermost entries are at depth 32.
    Browser deep;
    std::vector<CatalogEntry> chain;
    // Each group names the one before it as its parent, so group i is nested i levels deep and
    // Inner, entry 40, lies below them.
    for (std::uint64_t i = 0; i < 40; ++i) chain.push_back(group("G" + std::to_string(i), i ? std::optional(i - 1) : std::nullopt));
    chain.push_back(sheet("Inner", 39));
    deep.open(chain);
    for (std::uint64_t i = 0; i < 40; ++i) deep.state().expanded.insert(i);
    deep.frame();
    EXPECT_EQ(deep.view.rows.back().entries, std::vector<std::uint64_t>{40});
    // The depth stops growing at 32: entry 31 keeps 31 and entry 32 has 32, while entry 33 and
    // Inner are nested deeper but stay at 32.
    EXPECT_EQ(deep.view.rows.back().depth, 32u);
    EXPECT_EQ(deep.view.rows[33].depth, 32u);
    EXPECT_EQ(deep.view.rows[32].depth, 32u);
    EXPECT_EQ(deep.view.rows[31].depth, 31u);
}

// Rows are built once and kept until the mode, the columns, the collapsed groups or the saved-view
// key change; the first drawn row is found by binary search within 228 points of the viewport.
TEST(ContentBrowser, RowsAreKeptUntilTheLayoutChangesAndOnlyRowsNearTheViewportAreDrawn) {
    Browser t;
    t.open(flat_sheets(200));
    ASSERT_EQ(t.view.rows.size(), 200u);
    t.view.rows[5].top = t.view.rows[5].top + 0.5f;  // a mark a rebuild would wipe
    t.frame();
    // A sheet row is 52 high with 4 below it, so row 5 starts at 5 x 56 = 280; the extra half
    // point survived, so no rebuild took place.
    EXPECT_EQ(t.view.rows[5].top, 5 * 56 + 0.5f);
    // Entry 7 is a sheet and opens nothing, but the changed set alone is enough for a rebuild.
    t.state().expanded = {7};
    t.frame();
    EXPECT_EQ(t.view.rows[5].top, 5 * 56.0f) << "another set of open groups: rebuilt";

    using b::index::first_row_from;
    EXPECT_EQ(first_row_from(t.view.rows, -228), 0u);
    // Row 0 covers 0 to 52 and the gap runs to 56, so 53 already belongs to row 1. A position past
    // the end gives the number of rows, an index that must not be read.
    EXPECT_EQ(first_row_from(t.view.rows, 52), 0u) << "row 0 reaches down to 52";
    EXPECT_EQ(first_row_from(t.view.rows, 53), 1u);
    EXPECT_EQ(first_row_from(t.view.rows, 1e9f), 200u);

    // The list shows 700 − 48 − 164 points: rows up to 228 below are laid out, only the visible
    // ones drawn and reported to the scheduler.
    t.frame();
    ASSERT_FALSE(t.s.reader->thumbnail_requests.empty());
    const auto& wanted = t.s.reader->thumbnail_requests.back();
    // The viewport is 488 high. Row 8 starts at 8 x 56 = 448 and is partly visible, while row 9
    // starts at 504 and is not.
    EXPECT_TRUE(t.item("Sheet 8"));
    EXPECT_FALSE(t.item("Sheet 9"));
    EXPECT_EQ(wanted, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ContentBrowser, SwitchingToThumbnailsWithAGroupSelected) {
    Browser t;
    t.open({group("Plans"), sheet("Ground", 0), group("Empty")});
    t.state().expanded = {0};
    t.s.run(cmd::SelectEntry{0});
    t.frame();
    // The segmented control: "Thumbnails" is the right half of the track.
    const Rect track = t.f.node("List")->rect;
    // The click lands in the second half of the control. Cards show no groups, so the switch must
    // move a selected group to something a card can show.
    t.frame(click({track.max.x + 40, track.center().y}));
    EXPECT_EQ(t.s.app.settings.browser_mode, korvel_app::settings::BrowserMode::Thumbnails);
    EXPECT_EQ(t.state().browser_selection, 1u) << "the group's first entry";

    // The same switch made by command runs without a frame, so the selection is corrected by the
    // command and not by drawing.
    t.s.run(cmd::SetBrowserLayout{360, b::list_mode, false});
    t.s.run(cmd::SelectEntry{2});
    t.s.run(cmd::SetBrowserLayout{360, b::thumbnails_mode, false});
    EXPECT_FALSE(t.state().browser_selection) << "a group holding no entry clears the selection";
}

TEST(ContentBrowser, GridArrowKeys) {
    Browser t;
    t.width = 600;  // three columns: 0 1 2 / 3 4 5 / 6
    t.open(flat_sheets(7));
    t.thumbnails();
    // Selection and focus are set separately: the command moves the selection, and the item needs
    // the keyboard focus to receive the arrow key. The frame lets both take effect before the key
    // arrives.
    const auto select_and_focus = [&](std::uint64_t entry) {
        t.s.run(cmd::SelectEntry{entry});
        t.f.ctx->request_focus(b::index::item_id(t.state().document_revision, entry));
        t.frame();
    };
    struct Case {
        std::uint64_t from;
        Key key;
        std::uint64_t to;
    };
    // Left and right stay within a row: 3 does not go back to 2, nor 5 on to 6. Down from 5 would
    // reach 8, past the end, and lands on 6, the last card; from 6, with no row below, it stays.
    const Case cases[] = {
        {1, Key::ArrowUp, 1},    {3, Key::ArrowLeft, 3},   {0, Key::ArrowLeft, 0},  {4, Key::ArrowRight, 5},
        {5, Key::ArrowRight, 5}, {5, Key::ArrowDown, 6},  {2, Key::ArrowDown, 5},  {4, Key::ArrowUp, 1},
        {6, Key::ArrowDown, 6},  {4, Key::ArrowLeft, 3},
    };
    for (const Case& c : cases) {
        select_and_focus(c.from);
        t.frame({press(c.key)});
        EXPECT_EQ(t.state().browser_selection, c.to) << c.from << " " << key_name(c.key);
    }
    // After an arrow key the selection's item holds the focus.
    select_and_focus(4);
    t.frame({press(Key::ArrowDown)});
    // The extra frame gives the focus time to follow. The selection went to 6 because 4 + 3 = 7
    // lies past the last card.
    t.frame();
    EXPECT_EQ(t.f.ctx->focused(), b::index::item_id(t.state().document_revision, 6));

    // In the list the arrows step the selection and open or close groups.
    Browser list;
    list.open({group("Plans"), sheet("Ground", 0), sheet("First", 0)});
    list.state().expanded = {0};
    list.s.run(cmd::SelectEntry{1});
    list.f.ctx->request_focus(b::index::item_id(list.state().document_revision, 1));
    list.frame();
    list.frame({press(Key::ArrowDown)});
    EXPECT_EQ(list.state().browser_selection, 2u);
    list.frame({press(Key::ArrowUp)});
    list.frame({press(Key::ArrowUp)});
    EXPECT_EQ(list.state().browser_selection, 0u);
    list.frame({press(Key::ArrowLeft)});
    EXPECT_FALSE(list.state().expanded.contains(0));
    list.frame({press(Key::ArrowRight)});
    EXPECT_TRUE(list.state().expanded.contains(0));
}

TEST(ContentBrowser, ScalesRevisionsAndTheirHoverTexts) {
    // Texts are English in both runs; the region decides the decimal sign of the scale.
    for (const auto& [region, placed] : {std::pair{"en-US", "Placed at 1:96.53"}, std::pair{"de-DE", "Placed at 1:96,53"}}) {
        Browser t{region};
        CatalogEntry approximate = sheet("Section");
        approximate.identifier = "S-1";
        t.open({approximate, sheet("Plan"), sheet("Roof")});
        // The metadata of Section carries no identifier, so the S-1 of its catalog entry is shown;
        // Plan takes A-101 from its metadata.
        t.state().entry_details[0].metadata = reader::SheetMetadata{.scale = reader::sheet_scale::Approximate{96.53}};
        t.state().entry_details[1].metadata =
            reader::SheetMetadata{.scale = reader::sheet_scale::Exact{100}, .identifier = "A-101", .revision = "B"};
        t.state().entry_details[2].metadata = reader::SheetMetadata{.scale = reader::sheet_scale::Mixed{}};
        t.frame();
        // The row rounds 96.53 to 97 behind an approximation sign; the finer figure is left to the
        // hover text.
        EXPECT_TRUE(t.shows("S-1 \u00B7 \u2248 1:97")) << region;
        EXPECT_TRUE(t.shows("A-101 \u00B7 1:100 \u00B7 Rev B"));
        EXPECT_TRUE(t.shows("Mixed scales"));
        const std::string tip = t.hover("Section");
        EXPECT_NE(tip.find(placed), std::string::npos) << region << ": " << tip;
        EXPECT_EQ(t.hover("Plan"), "") << "nothing cut, nothing approximate";
    }
}

TEST(ContentBrowser, UnreadableEntriesAndThumbnailFailures) {
    Browser t;
    CatalogEntry broken = sheet("Broken");
    broken.unreadable = true;
    broken.failure = korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ContentDamaged, "no tiles");
    t.open({broken, sheet("Plan")});
    // Plan can be read and just its thumbnail failed. Its hover text carries that failure's
    // detail, as Broken's carries the one of the entry.
    t.state().entry_details[1].preview =
        reader::preview::Failed{korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::LimitResource, "full")};
    t.frame();
    EXPECT_TRUE(t.shows("Unavailable"));
    const std::string tip = t.hover("Broken");
    EXPECT_NE(tip.find("damaged"), std::string::npos) << tip;
    EXPECT_NE(tip.find("Details: no tiles"), std::string::npos) << tip;
    EXPECT_NE(t.hover("Plan").find("Details: full"), std::string::npos);
    t.thumbnails();
    EXPECT_TRUE(t.shows("No preview"));
    EXPECT_TRUE(t.shows("Loading preview\u2026")) << "the broken entry's thumbnail is not made yet";
}

TEST(ContentBrowser, WidthHandleStopsAtHalfTheAreaAt600AndAt240) {
    Browser t;
    t.open(flat_sheets(1));
    Rect area{{0, 40}, {1000, 800}};
    // resize runs on its own here, without the content section. area is captured by reference, so
    // each case can change it between frames.
    const auto run = [&](std::vector<InputEvent> events) {
        return t.f.run(std::move(events), [&](Ui& root) {
            b::Env env{t.view, t.s.app, false, t.focus_content, {}};
            b::resize(env, root, area);
        });
    };
    struct Case {
        float area_width;
        float pointer_x;
        std::uint16_t stored;
    };
    // The upper limit is the smaller of half the area and 600: 1000 gives 500, 1600 gives 600. The
    // lower limit of 240 wins over both, so an area of 400 stores 240 although its half is 200.
    const Case cases[] = {{1000, 470, 470}, {1000, 900, 500}, {1600, 900, 600}, {1600, 100, 240}, {400, 300, 240}};
    for (const Case& c : cases) {
        area.max.x = c.area_width;
        // Each case starts from a stored width of 360. The false keeps the command from asking for
        // a save, or the check during the drag would fail.
        t.s.run(cmd::SetBrowserLayout{360, 0, false});
        // The handle stands at the stored width or at half the area, whichever is less: at 200 for
        // an area of 400.
        const float edge = std::min(c.area_width / 2, 360.0f);
        run({});
        const FullOutput hovering = run({move_to({edge, 300})});
        EXPECT_EQ(hovering.cursor_icon, CursorIcon::ResizeHorizontal);
        run({button_down({edge, 300})});
        run({move_to({c.pointer_x, 300})});
        EXPECT_EQ(t.s.app.settings.browser_width, c.stored) << c.area_width << " " << c.pointer_x;
        EXPECT_FALSE(t.s.app.settings_to_save) << "a drag saves nothing";
        run({button_up({c.pointer_x, 300})});
        EXPECT_TRUE(t.s.app.settings_to_save) << "its end saves";
        // The request is taken back, so the next case sees one of its own.
        t.s.app.settings_to_save.reset();
    }
    const auto shapes = t.f.ctx->shapes();
    EXPECT_TRUE(std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) {
        return s.kind == Shape::Line && s.rect.min.y == 40 && s.colour == *Colour::from_hex("#CED5DF");
    }));
}

TEST(ContentBrowser, ClicksSelectDoubleClicksOpenAndGroupsToggle) {
    Browser t;
    t.open({group("Plans"), sheet("Ground", 0), sheet("First", 0)});
    t.state().expanded = {0};
    t.frame();
    t.frame(click(t.rect_of("Ground").center()));
    EXPECT_EQ(t.state().browser_selection, 1u);
    EXPECT_FALSE(t.state().load_pending());

    const Vec2 ground = t.rect_of("Ground").center();
    t.f.time += 1;  // no click of the one before counts with these
    // Both clicks arrive in one frame and must still count as a double click.
    t.frame({move_to(ground), button_down(ground), button_up(ground), button_down(ground), button_up(ground)});
    EXPECT_TRUE(t.focus_content) << "a sheet opened moves the focus to the content";
    EXPECT_TRUE(t.state().load_pending()) << "its load started";
    t.s.finish_sheet();
    t.frame();
    EXPECT_TRUE(t.shows("In view"));

    t.focus_content = false;
    const Vec2 plans = t.rect_of("Plans").center();
    t.f.time += 1;
    // The pair of clicks toggles once, from open to closed; toggling on each of them would leave
    // the group open.
    t.frame({move_to(plans), button_down(plans), button_up(plans), button_down(plans), button_up(plans)});
    EXPECT_FALSE(t.state().expanded.contains(0)) << "a double click toggles a group";
    EXPECT_FALSE(t.focus_content);
    const Rect row = t.rect_of("Plans");
    t.f.time += 1;
    t.frame(click({row.min.x + 10, row.center().y}));  // on the chevron
    EXPECT_TRUE(t.state().expanded.contains(0));
    t.f.time += 1;
    t.frame(click({row.min.x + 100, row.center().y}));  // elsewhere: selects only
    EXPECT_TRUE(t.state().expanded.contains(0));

    // Focus arriving without a click takes the selection along; focus that stays does not take
    // it back from a change made elsewhere.
    t.f.ctx->request_focus(b::index::item_id(t.state().document_revision, 2));
    t.frame();
    EXPECT_EQ(t.state().browser_selection, 2u);
    t.s.run(cmd::SelectEntry{1});
    t.frame();
    // The second frame makes sure that the focus resting on entry 2 does not pull the selection
    // back later.
    t.frame();
    EXPECT_EQ(t.state().browser_selection, 1u);
    EXPECT_EQ(t.f.ctx->focused(), b::index::item_id(t.state().document_revision, 2));

    // Blocked: drawn, no input.
    t.blocked = true;
    t.frame();
    t.f.time += 1;
    t.frame(click(t.rect_of("First").center()));
    EXPECT_EQ(t.state().browser_selection, 1u);
}

TEST(ContentBrowser, ThePreviewBoxOpensTheSelectionWhenItHasAPicture) {
    Browser t;
    t.open({sheet("Plan"), sheet("Roof")});
    t.s.run(cmd::SelectEntry{0});
    t.frame();
    EXPECT_TRUE(t.shows("Loading preview\u2026"));
    // The preview box takes the lowest 148 points of the panel. Unlike a sheet in the list, it
    // opens with a single click.
    const Rect box = Rect::from_min_size({t.panel.min.x, t.panel.max.y - 148}, {t.width, 148});
    t.frame(click(box.center()));
    EXPECT_FALSE(t.state().load_pending()) << "nothing to open without a picture";

    t.state().entry_details[0].preview = reader::preview::Ready{picture(40, 30)};
    t.s.run(cmd::SelectEntry{0});
    t.frame();
    t.frame(click(box.center()));
    EXPECT_TRUE(t.state().load_pending());
    EXPECT_TRUE(t.focus_content);
}

TEST(ContentBrowser, TheUpkeepFeedsTheSchedulerAndAsksForRepaints) {
    Browser t;
    t.open(flat_sheets(3));
    t.s.run(cmd::SelectEntry{2});
    t.sheet_busy = true;
    FullOutput out = t.frame();
    // The selected entry is asked for first, then the others in the order shown, and it is not
    // listed twice.
    EXPECT_EQ(t.s.reader->thumbnail_requests.back(), (std::vector<std::uint64_t>{2, 0, 1}));
    EXPECT_FALSE(t.s.reader->thumbnail_starts.back()) << "paused while the sheet waits for tiles";
    EXPECT_TRUE(t.view.thumbnails.shown.empty()) << "the upkeep took them";
    EXPECT_FALSE(out.repaint_delay && *out.repaint_delay == std::chrono::milliseconds(250));

    t.sheet_busy = false;
    t.s.reader->thumbnails_pending = true;
    out = t.frame();
    ASSERT_TRUE(out.repaint_delay);
    // The delay is an upper bound, since another part of the frame may ask for an earlier repaint.
    EXPECT_LE(*out.repaint_delay, std::chrono::milliseconds(250));
    t.s.reader->thumbnails_pending = false;
    t.s.reader->thumbnail_ready_next = true;
    t.frame();  // settles the scroll area
    t.s.reader->thumbnail_ready_next = true;
    out = t.frame();
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_EQ(*out.repaint_delay, Duration::zero()) << "a picture was taken: at once";

    // A texture whose thumbnail went away is released; the document's end empties the view.
    t.state().entry_details[0].preview = reader::preview::Ready{picture(8, 6)};
    t.thumbnails();
    // Drawing the card creates the texture; the check after the next change shows that a preview
    // falling back to pending gives it up.
    EXPECT_TRUE(texture_of(t.view.thumbnails.textures, 0));
    t.state().entry_details[0].preview = reader::preview::Pending{};
    t.frame();
    EXPECT_FALSE(texture_of(t.view.thumbnails.textures, 0));
    t.s.run(cmd::CloseProject{});
    t.frame();
    EXPECT_TRUE(t.view.rows.empty());
    EXPECT_FALSE(t.view.document_known);
}

// The model on screen lists its saved views under its row in the list; its chevron folds them.
TEST(ContentBrowser, SavedViewsOfTheModelOnScreen) {
    Browser t;
    CatalogEntry tower;
    tower.model = true;
    tower.title = "Tower";
    tower.name = tower.label = std::string("Tower");
    t.open({sheet("Plan"), tower});
    auto model = std::make_shared<reader::ResidentModel>();
    model->view_names = {"North", "A very long view name that does not fit in the row at all"};
    model->views.resize(2);
    model->views[0].camera = korvel_app::camera::PublishedPose{0, 1.0, {0, -10, 0}, {0, 1, 0}};
    model->bounds = {{-1, -1, -1}, {1, 1, 1}};
    t.s.show_model(1, model);
    ASSERT_TRUE(t.s.app.model_on_view());
    t.frame();
    // Two catalog entries and the two saved views under Tower, the last entry, make four rows.
    ASSERT_EQ(t.view.rows.size(), 4u);
    EXPECT_EQ(t.view.rows[2].kind, b::index::saved_view_row);
    EXPECT_EQ(t.view.rows[2].height, 36);
    const Rect north = t.rect_of("North");
    EXPECT_EQ(north.min.x - t.panel.min.x, 32);
    bool marker_cleared = false;
    t.clear_marker = [&] { marker_cleared = true; };
    t.frame(click(north.center()));
    EXPECT_EQ(korvel_app::application::browser::selected_entry(t.s.app), std::optional<std::uint64_t>(0));
    EXPECT_TRUE(marker_cleared) << "as before every history step";
    const auto texts = t.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.starts_with("A very long view") && text.ends_with("\u2026");
    })) << "a long name is cut";

    // The fold control: the right 44 points of the model's row.
    const Rect row = t.rect_of("Tower");
    t.f.time += 1;
    t.frame(click({row.max.x - 20, row.center().y}));
    EXPECT_TRUE(t.s.app.model_views_collapsed);
    // Folding changes the key by which the rows are kept, so they are rebuilt without the two
    // saved views.
    t.frame();
    EXPECT_EQ(t.view.rows.size(), 2u);
    EXPECT_FALSE(t.item("North"));
    t.thumbnails();
    EXPECT_EQ(t.view.saved_view_key, (b::SavedViewKey{false, 1, 0})) << "no saved views among cards";
}

// ---- The sheet preview tile -------------------------------------------------------------------

struct Tile {
    Frames f;
    korvel_app::testing::Session s;
    ui::ThumbnailView view;
    // The rectangle the picture was painted in during the last frame, or none when a text was
    // shown instead.
    std::optional<Rect> drawn;
    Tile() {
        f.in_english();
        s.open({sheet("Plan"), sheet("Roof")}, std::nullopt);
    }
    void frame(Rect tile, std::optional<std::uint64_t> entry) {
        f.run([&](Ui& ui) { drawn = ui::sheet_preview_tile(view, s.app, ui, tile, entry); });
    }
    std::vector<Shape> of(Shape::Kind kind) const {
        std::vector<Shape> out;
        for (const auto& shape : f.ctx->shapes())
            if (shape.kind == kind) out.push_back(shape);
        return out;
    }
    std::string status() const {
        const auto t = of(Shape::Text);
        return t.empty() ? std::string() : t.front().text;
    }
};

TEST(SheetPreviewTile, StatusTextsNarrowTilesAndTheBackground) {
    Tile t;
    const Rect tile = Rect::from_min_size({10, 10}, {300, 200});
    t.frame(tile, std::nullopt);
    EXPECT_EQ(t.status(), "Preview unavailable");
    EXPECT_TRUE(t.view.shown.empty()) << "no entry, nothing recorded";
    t.frame(tile, 0);
    EXPECT_EQ(t.status(), "Loading preview\u2026");
    EXPECT_EQ(t.view.shown, std::vector<std::uint64_t>{0});
    t.s.reader->edit().entry_details[0].preview =
        reader::preview::Failed{korvel_app::failure::Failure(korvel_app::failure::UserFailure::ContentDamaged)};
    t.frame(tile, 0);
    EXPECT_EQ(t.status(), "Preview unavailable");
    t.s.reader->edit().entry_details[0].preview = reader::preview::Ready{picture(2000, 10)};  // too large for a texture
    // The same frame runs twice and the output of the second is kept, so the requested delay is
    // that of a tile already waiting.
    const FullOutput paused = [&] {
        t.f.run([&](Ui& ui) { t.drawn = ui::sheet_preview_tile(t.view, t.s.app, ui, tile, 0); });
        return t.f.run([&](Ui& ui) { t.drawn = ui::sheet_preview_tile(t.view, t.s.app, ui, tile, 0); });
    }();
    EXPECT_EQ(t.status(), "Preview paused");
    ASSERT_TRUE(paused.repaint_delay);
    EXPECT_EQ(*paused.repaint_delay, std::chrono::milliseconds(100));
    EXPECT_FALSE(t.drawn);

    // Background, border and text colours; a custom background picks a readable text colour.
    const auto fill = t.of(Shape::RectFilled);
    ASSERT_FALSE(fill.empty());
    // The background is painted first and the border last, hence front for the one and back for
    // the other.
    EXPECT_EQ(fill.front().colour, *Colour::from_hex("#EEF1F6"));
    EXPECT_EQ(fill.front().radius, 6);
    const auto border = t.of(Shape::RectStroke);
    ASSERT_FALSE(border.empty());
    EXPECT_EQ(border.back().colour, *Colour::from_hex("#CED5DF"));
    EXPECT_EQ(border.back().stroke_kind, StrokeKind::Inside);
    EXPECT_EQ(t.of(Shape::Text).front().colour, *Colour::from_hex("#565F6A"));
    t.s.app.settings.drawing_background.custom = korvel_app::settings::Rgb{20, 20, 30};
    // Entry 1 has no preview yet, so a status text is drawn and its colour can be checked; the
    // dark background turns it light.
    t.frame(tile, 1);
    EXPECT_EQ(t.of(Shape::RectFilled).front().colour, Colour::rgb(20, 20, 30));
    EXPECT_EQ(t.of(Shape::Text).front().colour, *Colour::from_hex("#B8C2CF"));

    // A tile 20 wide still lays its text out, one character a row.
    t.frame(Rect::from_min_size({10, 10}, {20, 200}), 1);
    ASSERT_FALSE(t.of(Shape::Text).empty());
    EXPECT_EQ(t.of(Shape::Text).front().wrap_width, 1.0f);
}

TEST(SheetPreviewTile, ThePictureIsFittedCentredAndReturned) {
    Tile t;
    t.s.reader->edit().entry_details[0].preview = reader::preview::Ready{picture(200, 50)};
    const Rect tall = Rect::from_min_size({0, 0}, {224, 400});
    t.frame(tall, 0);
    ASSERT_TRUE(t.drawn);
    const auto image = t.of(Shape::Image);
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(*t.drawn, image.front().rect);
    // With 12 points kept free on each side, 224 leaves 200, so the picture keeps its size; its 50
    // points of height are centred in 400, from 175 to 225.
    EXPECT_EQ(*t.drawn, (Rect{{12, 175}, {212, 225}})) << "a wide picture centred with room above and below";

    // 20 wide: scale 0, an empty rectangle at the centre.
    t.frame(Rect::from_min_size({0, 0}, {20, 100}), 0);
    ASSERT_TRUE(t.drawn);
    // The margins take more than the 20 points, so the scale is held at 0 and a rectangle without
    // size is returned, not none.
    EXPECT_EQ(*t.drawn, (Rect{{10, 50}, {10, 50}}));
    // The same picture keeps its texture; a new one replaces it.
    const TextureId first = *texture_of(t.view.textures, 0);
    t.frame(tall, 0);
    EXPECT_EQ(texture_of(t.view.textures, 0), first);
    // Equal size but a new serial, which is enough for the cache to replace the texture.
    t.s.reader->edit().entry_details[0].preview = reader::preview::Ready{picture(200, 50)};
    t.frame(tall, 0);
    EXPECT_NE(texture_of(t.view.textures, 0), first);
    EXPECT_FALSE(t.f.ctx->textures().size(first)) << "the old texture is freed";
}

}  // namespace
}  // namespace content_browser_test
