/*
 * Runs the edit first and paints its ground afterwards on an underlay begun before it, because the
 * rectangle is known only from the response. The character limit is applied last, on the caller's
 * own string, so the text is already cut when the function returns.
 */
#include "ui/text_field_frame.hpp"

#include "korvel_base/utf8.hpp"
#include "ui/theme.hpp"

namespace ui {

bool limit_characters(std::string& text, std::size_t limit) {
    if (limit == 0) return false;
    std::size_t characters = 0, at = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Tested before decoding, so text of exactly the limit is left alone: with limit 2, "aéb"
        // is cut at byte 3 to "aé", while "aé" returns false.
        if (characters == limit) {
            text.resize(at);
            return true;
        }
        const auto decoded = korvel_base::utf8::decode_one(rest);
        // A byte that does not decode counts as one character, so malformed UTF-8 cannot stall the
        // loop.
        const std::size_t length = decoded ? decoded->length : 1;
        rest.remove_prefix(length);
        at += length;
        ++characters;
    }
    return false;
}

tk::Response text_field_frame(tk::Ui& ui, TextField field, float width) {
    const bool dark = ui.style().dark_mode;
    const tk::Colour ground = dark ? tk::Colour::rgb(0x28, 0x2A, 0x2D) : tk::Colour::rgb(0xFF, 0xFF, 0xFF);
    const tk::Colour secondary = dark ? tk::Colour::rgb(0xB8, 0xC2, 0xCF) : tk::Colour::rgb(0x56, 0x5F, 0x6A);
    const tk::Colour error = dark ? tk::Colour::rgb(0xFF, 0xB4, 0xA8) : tk::Colour::rgb(0xB5, 0x26, 0x18);
    const tk::Painter painter = ui.painter();
    tk::Underlay underlay = painter.begin_underlay();
    tk::Response response;
    ui.style_scope(
        [&](tk::Style& style) {
            style.interact_height = 32;
            style.text_override = secondary;
        },
        [&](tk::Ui& inner) { response = inner.text_edit(field.id, field.text, tk::TextEditSpec{width, field.hint}); });
    painter.end_underlay(std::move(underlay), [&](const tk::Painter& p) { p.rect_filled(response.rect, 4, ground); });
    if (field.error) painter.rect_stroke(response.rect.shrink(0.5f), 4, tk::Stroke{1, error});
    // The cut happens after the edit has reported, so the response is marked here.
    if (limit_characters(field.text, field.character_limit)) response.mark_changed();
    return response;
}

}  // namespace ui
