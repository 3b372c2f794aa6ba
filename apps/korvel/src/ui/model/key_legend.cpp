/*
 * Draws the key legends: single key caps, caps with notes, and the movement and pointer groups
 * built from them. Text is measured first, then space is allocated and painted, and groups laid
 * out in child regions advance the parent's cursor by hand. key_cap is the common base, also used
 * by the help card's rows. help_rows is the entry that picks a group and optionally fixes its
 * width. The gravity and walking modes passed in change labels and rows, and nothing is kept
 * between frames.
 */
#include "ui/model/key_legend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"

namespace ui::model {

namespace {

constexpr float cap_min = 22;
constexpr float cap_height = 22;
// Total for both sides, so 6 left and 6 right of the text.
constexpr float cap_padding = 12;
constexpr float cap_radius = 6;
constexpr float cap_text_size = 12;
constexpr float legend_spacing = 4;
constexpr float noted_gap = 24;

// Shared by caps, key_list notes and entry_width; measuring in another format would put the
// centred row off.
tk::TextFormat cap_format() { return tk::TextFormat{cap_text_size, tk::FontFamily::proportional()}; }

std::string key_text(tk::Ui& ui, const Key& key) {
    if (key.kind == Key::Message) return text(ui, localization::UiMessage::text(key.text));
    return std::string(key.text);
}

// Snaps to steps of 1/32 point: 10.03 becomes 321/32, which is 10.03125.
float round_to_32nd(float points) { return std::round(points * 32) / 32; }

}  // namespace

tk::Rect key_cap(tk::Ui& ui, std::string_view label, const theme::Palette& palette) {
    const tk::Galley g = ui.layout(label, cap_format());
    // Short labels get a square cap of 22 by 22; a label 30 wide gets a cap of 42.
    const tk::Rect r = ui.allocate({std::max(cap_min, g.size.x + cap_padding), cap_height});
    const tk::Painter p = ui.painter();
    p.rect(r, tk::CornerRadius::same(cap_radius), tk::transparent, tk::Stroke{1, palette.border}, tk::StrokeKind::Inside);
    p.text({r.center().x - g.size.x / 2, r.center().y - g.size.y / 2}, g, palette.text);
    return r;
}

tk::Rect key_chip(tk::Ui& ui, const Key& key) {
    // An absent key paints nothing and yields a rectangle of no size, so callers can still read a
    // position from it.
    if (key.kind == Key::None) return ui.next_rect({0, 0});
    return key_cap(ui, key_text(ui, key), theme::palette(ui));
}

void key_slot(tk::Ui& ui, const LegendEntry& entry) {
    // A slot needs both key and note; otherwise it stays blank, and slot_row still reserves its
    // width.
    if (entry.key.kind == Key::None || entry.note.empty()) return;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = legend_spacing; }, [&](tk::Ui& column) {
        column.set_min_width(explore_help::slot_width);
        key_chip(column, entry.key);
        note_text(column, entry.note);
    });
}

void key_list(tk::Ui& ui, std::span<const LegendEntry> entries) {
    if (entries.empty()) return;
    ui.style_scope([](tk::Style& s) { s.item_spacing.x = legend_spacing; }, [&](tk::Ui& spaced) {
        // One line as high as a key cap, the notes centred on the caps.
        const tk::Rect free = spaced.available();
        const tk::Rect line = tk::Rect::from_min_size(free.min, {free.width(), cap_height});
        // The child region does not move the parent's cursor by itself, so what it used is passed
        // on here.
        spaced.advance_past(spaced.child(line, tk::Direction::LeftToRight, [&](tk::Ui& row) {
            const theme::Palette& palette = theme::palette(row);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const LegendEntry& e = entries[i];
                // The wide gap goes before a noted entry other than the first. An entry without a
                // note gets no extra gap and stays close to its predecessor, so several keys can
                // read as one group.
                if (i > 0 && !e.note.empty()) row.add_space(noted_gap);
                key_chip(row, e.key);
                if (e.note.empty()) continue;
                row.add_space(legend_spacing);
                row.label(row.label_layout(text(row, localization::UiMessage::text(e.note)), cap_format()), palette.text);
            }
        }, tk::Align::Centre));
    });
}

tk::Response note_text(tk::Ui& ui, std::string_view message_id) {
    return ui.label(ui.label_layout(text(ui, localization::UiMessage::text(message_id)), ui.ctx().format_of(tk::TextStyle::Body)),
                    theme::palette(ui).text_secondary);
}

}  // namespace ui::model

namespace ui::model::explore_help {

namespace {

constexpr float cluster_spacing = 24;
constexpr float pointer_spacing = 8;
constexpr float pointer_row_height = 32;
constexpr float pointer_label_at = 70;

using Slots = std::array<LegendEntry, 3>;

// Three slots side by side, each exactly 74 points wide, without spacing between them.
void slot_row(tk::Ui& ui, const Slots& slots) {
    ui.horizontal([&](tk::Ui& row) {
        for (const LegendEntry& slot : slots) {
            // The cell's width is fixed whatever it holds, which keeps W above S although its
            // neighbours are blank. Only the height comes from the content.
            const tk::Rect cell = row.next_rect({slot_width, 0});
            const tk::Rect used = row.child(tk::Rect::from_min_size(cell.min, {slot_width, row.available().height()}), tk::Direction::TopDown,
                                            [&](tk::Ui& inner) { key_slot(inner, slot); }, tk::Align::Centre);
            row.advance_past(tk::Rect::from_min_size(cell.min, {slot_width, used.height()}));
        }
    });
}

// The natural width of a key list entry: the cap, 4 points and the note at 12 points.
float entry_width(tk::Ui& ui, const LegendEntry& e) {
    // Has to follow key_cap's width rule and key_list's spacing, since flight_keys centres its
    // last row by this sum. Cap text of 30 and a note of 28 give 42 + 4 + 28 = 74.
    const tk::Galley cap = ui.layout(key_text(ui, e.key), cap_format());
    const tk::Galley note = ui.layout(text(ui, localization::UiMessage::text(e.note)), cap_format());
    return std::max(cap_min, cap.size.x + cap_padding) + legend_spacing + note.size.x;
}

}  // namespace

void flight_keys(tk::Ui& ui, bool walking) {
    const Key none{Key::None, {}};
    // Zero horizontal spacing lets the slots touch, so the columns of both rows line up.
    ui.style_scope([](tk::Style& s) { s.item_spacing = {0, cluster_spacing}; }, [&](tk::Ui& column) {
        slot_row(column, {LegendEntry{none, {}}, LegendEntry{{Key::Literal, "W"}, "ui-move-forward"}, LegendEntry{none, {}}});
        slot_row(column, {LegendEntry{{Key::Literal, "A"}, "ui-move-left"}, LegendEntry{{Key::Literal, "S"}, "ui-move-back"},
                          LegendEntry{{Key::Literal, "D"}, "ui-move-right"}});
        const std::array<LegendEntry, 2> vertical{LegendEntry{{Key::Message, "ui-key-space"}, walking ? "ui-jump" : "ui-rise"},
                                                  LegendEntry{{Key::Literal, "C"}, walking ? "ui-crouch" : "ui-descend"}};
        const float taken = entry_width(column, vertical[0]) + noted_gap + entry_width(column, vertical[1]);
        // Centres the two entries by hand. With 236 available and 160 taken, the row starts at 38;
        // when the entries are wider than the column it starts at 0 and runs over on the right.
        const float before = round_to_32nd(std::max((column.available().width() - taken) / 2, 0.0f));
        column.horizontal([&](tk::Ui& row) {
            row.add_space(before);
            key_list(row, vertical);
        });
    });
}

void pointer_keys(tk::Ui& ui, const Modes& modes) {
    struct Row {
        Key key;
        std::string_view label, note;
    };
    // The gravity row must stay last, because it is left out by shortening the count, not by a
    // test in the loop. An empty note draws no second line.
    std::array<Row, 4> rows{Row{{Key::Message, "ui-mouse"}, "ui-look-around", modes.arrows_look ? "ui-arrow-keys-also-look-around" : ""},
                            Row{{Key::Message, "ui-wheel"}, "ui-change-speed", {}},
                            Row{{Key::Message, "ui-shift"}, "ui-move-faster-4", {}},
                            Row{{Key::Literal, "G"}, "ui-toggle-gravity-title", {}}};
    const std::size_t count = modes.gravity == 2 ? 3 : 4;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = pointer_spacing; }, [&](tk::Ui& column) {
        for (std::size_t i = 0; i < count; ++i) {
            const Row& r = rows[i];
            column.horizontal([&](tk::Ui& row) {
                row.set_min_height(pointer_row_height);
                const float start = row.next_rect({0, 0}).min.x;
                const tk::Rect chip = key_chip(row, r.key);
                // Starts each label 70 from the row's start whatever the cap's width. The item
                // spacing is subtracted because the layout adds it before the next item: a cap
                // ending at 40 with spacing 8 gets 22 more. A cap too wide for this pushes its
                // label to the right.
                row.add_space(std::max(start + pointer_label_at - chip.max.x - row.style().item_spacing.x, 0.0f));
                row.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& tight) {
                    tight.vertical([&](tk::Ui& text_column) {
                        text_column.label(text(text_column, localization::UiMessage::text(r.label)));
                        if (!r.note.empty()) note_text(text_column, r.note);
                    });
                });
            });
        }
    });
}

void key_columns(tk::Ui& ui, const Modes& modes) {
    // Taken once, before either column, so that both start at the same top.
    const tk::Rect area = ui.available();
    const float width = std::max((area.width() - column_gap) / 2, 0.0f);
    const tk::Rect left = ui.child(tk::Rect::from_min_size(area.min, {width, area.height()}), tk::Direction::TopDown,
                                   [&](tk::Ui& column) { flight_keys(column, modes.walking); });
    const tk::Rect right = ui.child(tk::Rect::from_min_size({area.min.x + width + column_gap, area.min.y}, {width, area.height()}),
                                    tk::Direction::TopDown, [&](tk::Ui& column) { pointer_keys(column, modes); });
    // The taller column sets the divider's length and the height reported to the parent, so what
    // follows clears both.
    const float bottom = std::max(left.max.y, right.max.y);
    const float x = area.min.x + width + column_gap / 2;
    ui.painter().line({x, area.min.y}, {x, bottom}, ui.style().widgets.noninteractive.outline);
    ui.advance_past(tk::Rect{area.min, {area.min.x + 2 * width + column_gap, bottom}});
}

}  // namespace ui::model::explore_help

namespace ui::pieces {

void help_rows(tk::Ui& ui, HelpRows group, const model::explore_help::Modes& modes, std::optional<float> width) {
    const auto body = [&](tk::Ui& area) {
        switch (group) {
        case HelpRows::Movement: model::explore_help::flight_keys(area, modes.walking); break;
        case HelpRows::Pointer: model::explore_help::pointer_keys(area, modes); break;
        case HelpRows::Columns: model::explore_help::key_columns(area, modes); break;
        }
    };
    // With a width the group is laid out in a region of that size; without one it takes what the
    // parent offers, which key_columns then halves.
    if (width) fixed_width(ui, *width, body);
    else body(ui);
}

}  // namespace ui::pieces
