/*
 * Draws the card shown during an opening and picks the progress it displays. `show` lays out the
 * title, calls `advance` to fold the feed into the memory, sizes the frame from the chosen
 * presentation and then lets `card` fill it. The memory must outlive the frame, since it holds the
 * last accepted progress and the start time of the current generation. A cancel click travels back
 * up as the boolean result.
 */
#include "ui/shell/opening_progress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvel_ui/button.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::opening_progress {

namespace {

using korvel_app::application::opening_phase::first_view;
using korvel_app::application::opening_phase::uploading;
using localization::UiMessage;

constexpr float thin_height = 4;
constexpr float thin_radius = 2;
constexpr float row_height = 28;
constexpr float row_radius = 6;
constexpr float row_text_size = 13;
constexpr float row_text_inset = 10;

// A missing or non-numeric entry gives nullopt, so the caller picks the default. A number that is
// not a whole u64 is brought into range: 12.7 becomes 12, and -3 becomes 0.
std::optional<std::uint64_t> count_of(const korvel_base::json::Value& object, std::string_view key) {
    const auto* value = object.get(key);
    if (!value || !value->if_number()) return std::nullopt;
    const auto& n = *value->if_number();
    if (auto whole = n.as_u64()) return whole;
    const double real = n.as_f64();
    // Written as a negation so that NaN also ends up as 0.
    if (!(real >= 0)) return 0;
    // The limit is 2 to the power 64. Converting a double that large to a 64-bit integer is
    // undefined, so it saturates instead.
    return real >= 1.8446744073709552e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(real);
}

// Where the fill lies along the bar: from the start to the fraction, or the moving segment.
std::pair<float, float> fill_span(tk::Rect bar, std::optional<float> fraction, double time) {
    const float w = bar.width();
    if (fraction) return {bar.min.x, bar.min.x + w * std::clamp(*fraction, 0.0f, 1.0f)};
    // Without a fraction, a segment of fixed share slides to and fro with time.
    const float segment = w * limits::indeterminate_share;
    const double phase = time / limits::indeterminate_period;
    // A triangle wave from 0 to 1 and back: phase 0 gives 0, 0.25 gives 0.5, 0.5 gives 1 and 0.75
    // gives 0.5 again. Scaling by `w - segment` keeps the segment inside the bar.
    const double position = 1 - std::abs(2 * (phase - std::floor(phase)) - 1);
    const float left = bar.min.x + static_cast<float>((w - segment) * position);
    return {left, left + segment};
}

}  // namespace

// Without a report object the phase is uploading with no count. Absent counts read as 0, and 0 of
// 0 passes the `admitted >= total` test, so an empty report means first view. With 30 of 120 the
// count is shown; 120 of 120 moves on to first view.
OpeningProgress renderer_progress(const std::optional<korvel_base::json::Value>& whole_model) {
    if (!whole_model || !whole_model->is_object()) return OpeningProgress::without_count(uploading);
    const std::uint64_t admitted = count_of(*whole_model, "admitted_draws").value_or(0);
    const std::uint64_t total = count_of(*whole_model, "draws_total").value_or(0);
    if (admitted >= total) return OpeningProgress::without_count(first_view);
    return OpeningProgress::with_count(uploading, admitted, total);
}

// Updates the memory and returns what to draw now.
Shown advance(Memory& memory, const Feed& feed) {
    // A new generation drops the old progress, which could otherwise block the new opening's lower
    // values, and restarts the grace period.
    if (memory.generation != feed.generation) {
        memory.generation = feed.generation;
        memory.shown.reset();
        memory.start = feed.now;
    }
    std::optional<OpeningProgress> next = feed.published;
    // While the model loads, the renderer's counts replace the published progress, unless that is
    // compact or absent.
    if (next && !next->compact && feed.model) {
        std::optional<korvel_base::json::Value> whole;
        if (feed.renderer) whole = feed.renderer->value("whole_model");
        next = renderer_progress(whole);
    }
    // Progress that does not supersede the stored one is ignored, and an empty feed keeps the last
    // one on show.
    if (next && OpeningProgress::supersedes(*next, memory.shown)) memory.shown = next;
    Shown out;
    out.progress = memory.shown;
    if (!out.progress) return out;
    // Compact progress stays hidden until the grace period has passed, so a quick opening shows no
    // bar.
    if (out.progress->compact)
        out.presentation = feed.now.saturating_since(memory.start) >= limits::compact_grace ? Presentation::ThinBar : Presentation::None;
    else
        out.presentation = Presentation::FullRow;
    // Clears the returned copy only; the memory keeps the progress for when the grace period ends.
    if (out.presentation == Presentation::None) out.progress.reset();
    return out;
}

// The minimum wins in a narrow area, so the card can be wider than the space it is centred in.
float card_width(float area_width) { return std::clamp(area_width - 64, limits::card_min_width, limits::card_max_width); }

std::string_view phase_message(std::uint8_t phase) {
    switch (phase) {
    case 0: return "ui-opening-phase-project";
    case 1: return "ui-opening-phase-reading-model";
    case 2: return "ui-opening-phase-textures";
    case 3: return "ui-opening-phase-scene";
    case 4: return "ui-opening-phase-uploading";
    case 5: return "ui-opening-phase-first-view";
    default: return "ui-opening-phase-sheet";
    }
}

void thin_bar(const tk::Ui& ui, tk::Rect rect, std::optional<float> fraction) {
    const auto& p = theme::palette(ui);
    const tk::Painter painter = ui.painter();
    painter.rect_filled(rect, thin_radius, p.border);
    const auto [left, right] = fill_span(rect, fraction, ui.ctx().input().time());
    // A fraction of 0 gives an empty span, and nothing is painted over the track.
    if (right > left) painter.rect_filled({{left, rect.min.y}, {right, rect.max.y}}, thin_radius, p.accent);
}

// Draws the same text once per visible part of the bar, clipped, so the colour changes exactly at
// the fill's edge, even in the middle of a letter.
void full_row(const tk::Ui& ui, tk::Rect rect, const OpeningProgress& progress) {
    const auto& p = theme::palette(ui);
    const tk::Painter painter = ui.painter();
    painter.rect_filled(rect, row_radius, p.background);
    painter.rect_stroke(rect, row_radius, tk::Stroke{1, p.border});
    const auto [left, right] = fill_span(rect, progress.fraction(), ui.ctx().input().time());
    const tk::Rect fill{{left, rect.min.y}, {right, rect.max.y}};
    if (right > left) painter.rect_filled(fill, row_radius, p.accent);

    const tk::TextFormat format{row_text_size, tk::FontFamily::proportional()};
    const tk::Galley phase = ui.layout(text(ui, UiMessage::text(phase_message(progress.phase))), format);
    std::optional<tk::Galley> count;
    if (progress.has_count == 1)
        count = ui.layout(text(ui, localization::message::Progress{"ui-opening-progress-count", progress.done, progress.total}), format);
    auto draw = [&](const tk::Painter& clipped, tk::Colour colour) {
        clipped.text({rect.min.x + row_text_inset, rect.center().y - phase.size.y / 2}, phase, colour);
        if (count) clipped.text({rect.max.x - row_text_inset - count->size.x, rect.center().y - count->size.y / 2}, *count, colour);
    };
    const tk::Rect clip = painter.clip();
    // The text over the track, then over the fill, so that it reads where the fill passes under it.
    const tk::Rect before{rect.min, {left, rect.max.y}};
    // With a fraction the fill starts at the left edge, so `before` is empty and skipped: a bar
    // from 0 to 200 at 0.25 has fill 0 to 50 and `after` 50 to 200. The moving segment can leave
    // text on both sides.
    const tk::Rect after{{right, rect.min.y}, rect.max};
    for (const tk::Rect part : {before, after})
        if (part.is_positive()) draw(painter.with_clip(part.intersect(clip)), p.text);
    // Intersecting with the painter's own clip keeps the text from spilling out of a clipped
    // parent.
    if (fill.is_positive()) draw(painter.with_clip(fill.intersect(clip)), p.on_accent);
}

// Stacks title, optional bar and cancel button. The heights allocated here must agree with the
// frame height computed in `show`.
bool card(tk::Ui& ui, const tk::Galley& title, const Shown& shown) {
    ui.label(title);
    const float width = ui.available().width();
    if (shown.progress && shown.presentation == Presentation::ThinBar)
        thin_bar(ui, ui.allocate({width, thin_height}), shown.progress->fraction());
    else if (shown.progress && shown.presentation == Presentation::FullRow)
        full_row(ui, ui.allocate({width, row_height}), *shown.progress);
    ButtonSpec cancel;
    cancel.label = text(ui, UiMessage::text("ui-cancel"));
    cancel.id = tk::Id::from("opening-cancel");
    cancel.kind = ButtonVariant::Outline;
    return button(ui, cancel).activated();
}

bool show(tk::Ui& ui, tk::Rect area, Memory& memory, const Feed& feed, std::vector<tk::Rect>& overlays) {
    // 1. The whole area, as the viewer's surface would take it.
    ui.interact(area, tk::Id::from("plan-canvas"), tk::Sense::hover());
    // Painted before the card, as later shapes cover earlier ones.
    ui.painter().rect_filled(area, 0, ui.style().panel_fill);
    // 3.
    const float width = card_width(area.width());
    // Wrapped to the width left inside the card's margins, because the wrapped height sets the
    // frame's height below.
    const tk::Galley title = ui.layout(feed.title, tk::TextFormat{limits::title_size, tk::FontFamily::proportional()},
                                       tk::TextWrap::at(width - 2 * limits::card_margin));
    // 5-8.
    const Shown shown = advance(memory, feed);
    // 9.
    float height = title.size.y + 64;
    // Both additions are the bar's height plus 8: 28 + 8 for the full row, 4 + 8 for the thin bar.
    // Change them together with the height constants.
    if (shown.presentation == Presentation::FullRow) height += 36;
    else if (shown.presentation == Presentation::ThinBar) height += 12;
    const tk::Vec2 c = area.center();
    const tk::Rect frame{{c.x - width / 2, c.y - height / 2}, {c.x + width / 2, c.y + height / 2}};
    const tk::Style& style = ui.style();
    const tk::Painter painter = ui.painter();
    painter.shadow(frame, tk::CornerRadius::same(limits::card_radius), style.window_shadow);
    painter.rect(frame, tk::CornerRadius::same(limits::card_radius), style.window_fill, style.window_stroke, tk::StrokeKind::Inside);
    // Hands the card's rectangle to the caller's list, which this function only appends to.
    overlays.push_back(frame);
    // 10.
    bool cancelled = false;
    // `cancelled` is captured by reference and read straight after, so the callback has to run
    // within this call.
    ui.child(frame.shrink(limits::card_margin), tk::Direction::TopDown, [&](tk::Ui& inner) { cancelled = card(inner, title, shown); });
    return cancelled;
}

}  // namespace ui::opening_progress

namespace ui::pieces {

namespace {
constexpr float card_inset = 24;
}  // namespace

// The width is set inside a scope to keep the change away from the caller's layout. The floor of 1
// stops a small width from going to zero or below: 20 - 24 would give -4.
bool progress_card_area(tk::Ui& ui, float width, const tk::Galley& title, const opening_progress::Shown& shown) {
    bool cancelled = false;
    ui.scope([&](tk::Ui& inner) {
        inner.set_width(std::max(width - card_inset, 1.0f));
        cancelled = progress_card(inner, title, shown);
    });
    return cancelled;
}

bool progress_card(tk::Ui& ui, const tk::Galley& title, const opening_progress::Shown& shown) {
    return opening_progress::card(ui, title, shown);
}

}  // namespace ui::pieces
