/*
 * Builds the small composite pieces that forms and status views share from the toolkit's labels,
 * child regions and frames. The functions keep no state of their own: each lays out its parts in
 * the given Ui and picks its fixed colours by the style's dark_mode. Texts that may be cut or need
 * explaining are passed on to the tooltip code with the response of the label or frame they belong
 * to. Fixed texts are looked up by message id through one helper.
 */
#include "korvel_ui/widgets.hpp"

#include <algorithm>

#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui {

namespace {

using tk::Colour;

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

Colour secondary(bool dark) { return dark ? Colour::rgb(0xB8, 0xC2, 0xCF) : Colour::rgb(0x56, 0x5F, 0x6A); }
Colour error_colour(bool dark) { return dark ? Colour::rgb(0xFF, 0xB4, 0xA8) : Colour::rgb(0xB5, 0x26, 0x18); }
Colour warning_colour(bool dark) { return dark ? Colour::rgb(0xFF, 0xCA, 0xA2) : Colour::rgb(0x8C, 0x4B, 0x05); }

}  // namespace

// Draws each section as a label of its own and merges the responses into one. The first response
// supplies the id and all other fields; later ones only widen the rectangle and add to the pointer
// flags. An empty text returns a default response.
tk::Response rich_label(tk::Ui& ui, const RichText& text) {
    tk::Response combined;
    bool first = true;
    // Without this the sections would be set apart by the normal item spacing and no longer read
    // as one line.
    ui.style_scope([](tk::Style& s) { s.item_spacing.x = 0; }, [&](tk::Ui& scope) {
        scope.horizontal([&](tk::Ui& row) {
            for (const RichSection& section : text) {
                const tk::Response r = row.label(row.layout(section.text, section.format), section.colour);
                if (first) {
                    combined = r;
                } else {
                    // The union of both rectangles, so a tooltip or hit test based on the result
                    // covers the whole line.
                    combined.rect = {{std::min(combined.rect.min.x, r.rect.min.x), std::min(combined.rect.min.y, r.rect.min.y)},
                                     {std::max(combined.rect.max.x, r.rect.max.x), std::max(combined.rect.max.y, r.rect.max.y)}};
                    combined.contains_pointer = combined.contains_pointer || r.contains_pointer;
                    combined.hovered = combined.hovered || r.hovered;
                }
                first = false;
            }
        });
    });
    return combined;
}

// Wraps the toolkit's text edit with the shared height and colours. The error border is set only
// on an error; otherwise the field stays unset and the text edit decides.
tk::Response text_field_frame(tk::Ui& ui, const TextField& field, float width) {
    const bool dark = ui.style().dark_mode;
    tk::TextEditSpec spec;
    spec.width = width;
    spec.hint = field.hint;
    spec.char_limit = field.char_limit;
    spec.height = 32;
    spec.fill = dark ? Colour::rgb(0x28, 0x2A, 0x2D) : Colour::rgb(0xFF, 0xFF, 0xFF);
    spec.text_colour = secondary(dark);
    if (field.error) spec.error_border = error_colour(dark);
    return ui.text_edit(field.id, field.text, spec);
}

void failure_details(tk::Ui& ui, std::string_view detail) {
    tk::CollapsingSpec spec;
    // The id is fixed rather than derived from the detail text, so a changed text still names the
    // same section.
    spec.id = tk::Id::from("failure-details");
    spec.title = message(ui, "ui-failure-details");
    spec.default_open = false;
    ui.collapsing(spec, [&](tk::Ui& body) { body.label(detail); });
}

// Keeps its row even without a text, so the content below does not jump when a note appears or
// goes away.
void note_line(tk::Ui& ui, const std::optional<std::string>& text, bool error) {
    const bool dark = ui.style().dark_mode;
    ui.horizontal([&](tk::Ui& row) {
        row.set_min_height(18);
        if (!text) {
            // Zero width but full height: the row stays empty and still takes its 18 points.
            row.allocate({0, 18});
            return;
        }
        const tk::Response r = row.label(*text, tk::TextStyle::Body, error ? error_colour(dark) : secondary(dark));
        tooltip::attach(row, r, *text);
    });
}

// A label in a fixed column of 112, then the value in the remaining width, 16 points apart. A
// missing value shows the "not available" message in the secondary colour.
void fact_row(tk::Ui& ui, std::string_view label, const std::optional<std::string>& value) {
    ui.horizontal([&](tk::Ui& row) {
        row.style_scope([](tk::Style& style) { style.item_spacing.x = 16; },
                        [&](tk::Ui& inner) {
                            const tk::Rect column = inner.allocate({112, 20});
                            inner.child(column, tk::Direction::LeftToRight, [&](tk::Ui& cell) { cell.label(label); }, tk::Align::Centre);
                            // One line, cut when too long; the whole text as hover text then.
                            const std::string shown = value ? *value : message(inner, "ui-not-available");
                            // A row narrower than the label column leaves nothing, and the wrap
                            // width must not become negative.
                            const float width = std::max(inner.available().width(), 0.0f);
                            const bool dark = inner.style().dark_mode;
                            const Colour colour = value ? (dark ? Colour::rgb(0xED, 0xF4, 0xFF) : Colour::rgb(0x21, 0x2B, 0x35)) : secondary(dark);
                            const tk::Response r = inner.label(inner.label_layout(shown, tk::TextFormat{}, tk::TextWrap{width, true}), colour);
                            // Laid out once more without a width limit to learn the text's natural
                            // width; only a text wider than its space gets the tooltip.
                            if (inner.layout(shown, tk::TextFormat{14, tk::FontFamily::proportional()}).size.x > width)
                                tooltip::attach(inner, r, shown);
                        });
    });
}

namespace form_controls {
void optional_value(tk::Ui& ui, const std::optional<std::string>& value) {
    ui.label(value ? *value : message(ui, "ui-not-available"));
}
}  // namespace form_controls

// The stroke tells an error from a warning, while the fill depends only on the dark mode. The
// hover text belongs to the whole frame, not to one of its labels.
void store_status_frame(tk::Ui& ui, std::string_view title, std::string_view body, std::string_view hover, bool error) {
    const bool dark = ui.style().dark_mode;
    Frame frame;
    frame.stroke = tk::Stroke{1, error ? error_colour(dark) : warning_colour(dark)};
    frame.fill = dark ? Colour::rgb(0x28, 0x2A, 0x2D) : Colour::rgb(255, 255, 255);
    frame.radius = Corners::same(8);
    frame.inner_margin = Margin{16, 16, 12, 12};
    auto result = framed(ui, frame, [&](tk::Ui& inner) {
        inner.label(title, tk::TextStyle::Semibold);
        inner.label(body);
    });
    tooltip::attach(ui, result.response, hover);
}

// Reserves the given width and all the height left, whatever the size of the text, so what follows
// in a row starts at the same place each time.
void section_label(tk::Ui& ui, const tk::Galley& text, float width) {
    const tk::Rect area = ui.allocate({std::max(width, 0.0f), ui.available().height()});
    ui.child(area, tk::Direction::TopDown, [&](tk::Ui& inner) { inner.label(text); });
}

void date_field_row(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& content) {
    // Two points narrower than asked for, and never negative: 200 gives 198, and 1 gives 0.
    const tk::Rect area = ui.allocate({std::max(width - 2, 0.0f), ui.style().interact_height});
    ui.child(area, tk::Direction::LeftToRight, [&](tk::Ui& row) {
        // Spacing is zero for the content, so the caller alone sets the distances between the
        // parts of the date field.
        row.style_scope([](tk::Style& style) { style.item_spacing.x = 0; }, content);
    }, tk::Align::Centre);
}

}  // namespace ui
