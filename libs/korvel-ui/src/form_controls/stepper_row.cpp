/*
 * Draws drag-value fields that show and read numbers in a localisation's format, with plain
 * decimal text where stepper_row has no regional format. A field's formatter and parser hold the
 * same localisation, so text is read by the rules it was shown in. stepper_row also keeps
 * per-field state between frames, so that an edit stays with the localisation it began in.
 * whole_number_field keeps no such state and converts between the field's double and the caller's
 * unsigned integer.
 */
#include "korvel_ui/form_controls/stepper_row.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "korvel_l10n/regional.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::form_controls {

namespace {

constexpr float field_height = 32;
constexpr float whole_width = 80;

// A field's state between frames: the localisation whose format it is shown in, and whether it
// had keyboard focus at the end of the last frame.
struct RegionalEdit {
    // Shared ownership keeps the localisation alive for the rest of an edit, even if its other
    // owners let go of it.
    std::shared_ptr<const localization::Localization> localization;
    bool had_focus = false;
};

// Empty both for a null localisation and for one without a formatter, so callers need a single
// test.
std::optional<localization::RegionalNumbers> numbers_of(const localization::Localization* l) {
    if (!l || !l->formatter()) return std::nullopt;
    return l->formatter()->numbers();
}

}  // namespace

std::optional<double> regional_number(const localization::Localization* l, std::string_view text) {
    // Once regional numbers exist their parser has the last word: text it rejects is not tried
    // again as a plain number.
    if (const auto numbers = numbers_of(l)) {
        auto parsed = localization::parse_number(*numbers, text);
        if (!parsed) return std::nullopt;
        return *parsed;
    }
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars succeeds on a leading number and stops there, so the end is checked too: "12.5"
    // gives 12.5, but "12.5 mm" gives nothing.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

void stepper_row(tk::Ui& ui, std::shared_ptr<const localization::Localization> given, tk::DragValueSpec field, float width) {
    ui.scope([&](tk::Ui& scope) {
        scope.style_scope(
            [](tk::Style& s) {
                for (tk::WidgetVisuals* v : {&s.widgets.inactive, &s.widgets.hovered}) {
                    v->outline = tk::Stroke{};
                    v->optional_fill = tk::transparent;
                }
            },
            [&](tk::Ui& styled) {
                // Taken before the field is drawn and then passed to drag_value, so the focus test
                // below asks about the same widget.
                const tk::Id id = styled.next_auto_id();
                const tk::Id key = id.with("regional-number-edit");
                tk::Context& ctx = styled.ctx();
                const auto stored = ctx.get_temp<RegionalEdit>(key);
                // Focus as the last frame left it: Tab moves it only once that frame's fields are drawn.
                const bool editing = stored && stored->had_focus && ctx.focused() == id;
                // Half-typed text must not change its meaning when the language does: "1,5"
                // entered with a decimal comma could turn into 15 where commas group digits. The
                // new localisation takes effect once the field has lost focus.
                auto in_use = editing ? stored->localization : given;
                // Captured by value, so the callback holds its own share of the localisation.
                // Plain text is the fallback when there is no regional format or formatting fails.
                field.formatter = [in_use](double v, std::size_t lo, std::optional<std::size_t> hi) {
                    std::string plain = tk::decimal_text(v, lo, hi);
                    if (const auto numbers = numbers_of(in_use.get()))
                        if (auto regional = localization::format_decimal(*numbers, plain, true)) return std::move(*regional);
                    return plain;
                };
                field.parser = [in_use](std::string_view text) { return regional_number(in_use.get(), text); };
                const tk::Response r = styled.drag_value(id, field, {width, field_height});
                // Stored after drawing, since only the response tells whether the field has focus;
                // the next frame decides from it which localisation to use.
                ctx.insert_temp(key, RegionalEdit{in_use, r.has_focus});
            });
    });
}

tk::Response whole_number_field(tk::Ui& ui, std::uint32_t& value, std::string_view unit, std::uint32_t min, std::uint32_t max) {
    const theme::Palette& p = theme::palette(ui);
    tk::Response out;
    ui.style_scope(
        [&](tk::Style& s) {
            for (tk::WidgetVisuals* v : {&s.widgets.inactive, &s.widgets.hovered}) {
                v->outline = tk::Stroke{1, p.text_secondary};
                v->optional_fill = p.surface;
                v->corner_radius = 6;
            }
        },
        [&](tk::Ui& styled) {
            tk::DragValueSpec field;
            field.get = [&] { return static_cast<double>(value); };
            field.set = [&](double v) {
                // clamp lets NaN through, and converting NaN to an integer is undefined, so the
                // old value stays.
                if (std::isnan(v)) return;
                // Clamped before the cast, as converting an out-of-range double is undefined too:
                // 7.9 becomes 7 and -3 becomes 0.
                value = static_cast<std::uint32_t>(std::trunc(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()))));
            };
            field.min = min;
            field.max = max;
            field.speed = 1;
            field.suffix = std::string(unit);
            // Without a stored localisation the field keeps the formatter and parser that
            // DragValueSpec starts with.
            if (auto l = ContextLocalization(styled.ctx()).stored_localization()) {
                // The requested decimal counts are ignored, because the value is always whole.
                field.formatter = [l](double v, std::size_t, std::optional<std::size_t>) {
                    const auto numbers = numbers_of(l.get());
                    if (!numbers) return std::string();
                    auto regional = localization::format_decimal(*numbers, tk::decimal_text(v, 0, 0), false);
                    return regional ? std::move(*regional) : std::string();
                };
                field.parser = [l](std::string_view text) { return regional_number(l.get(), text); };
            }
            out = styled.drag_value(styled.next_auto_id(), field, {whole_width, field_height});
        });
    return out;
}

}  // namespace ui::form_controls
