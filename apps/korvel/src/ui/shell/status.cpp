/*
 * Chooses the one sentence the status line shows and draws it, after the cache figure and the
 * frame-rate readout. status_value walks a fixed order of states and returns at the first that
 * holds, so a later state stays hidden while an earlier one lasts. Failures of the open document,
 * the window and the sheet tiles are turned into localised text by the same two helpers,
 * failure_text and shown. status_line then picks the colour from the returned flags and fits the
 * text into the width the readouts have left.
 */
#include "ui/shell/status.hpp"

#include "cli/build_info.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_l10n/titles.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::status {

namespace {

namespace app_failure = korvel_app::failure;
using korvel_app::reader::LoadTarget;
using localization::UiMessage;

constexpr float text_size = 12;

// Neither flag is set, so status_line paints the text in the plain text colour.
StatusValue plain(std::string text) { return {std::move(text), false, false}; }

std::string failure_text(const tk::Context& ctx, const app_failure::Failure& failure) {
    return localization::failure_text_in(ContextLocalization(ctx), shown(failure));
}

// Maps the reader's target to the localisation library's own variant. There is no catch-all
// lambda, so a new alternative in LoadTarget fails to compile here unless it converts to one of
// these types. Each lambda spells out its return type because std::visit needs the same one from
// all of them.
localization::LoadingTarget loading_target(const LoadTarget& target) {
    namespace r = korvel_app::reader::target;
    return std::visit(korvel_base::Overloaded{
                          [](const r::Entry& e) -> localization::LoadingTarget { return localization::loading::Occurrence{e.index}; },
                          [](const r::Model&) -> localization::LoadingTarget { return localization::loading::Model{}; },
                          [](const r::Sheet&) -> localization::LoadingTarget { return localization::loading::Sheet{}; },
                          [](const r::Drawing&) -> localization::LoadingTarget { return localization::loading::Drawing{}; },
                          [](const r::Text& t) -> localization::LoadingTarget { return localization::loading::NamedItem{t.text}; },
                      },
                      target);
}

// The loading label for the application's loading target, with the titles of the open session's
// occurrences.
std::string loading_text(const tk::Context& ctx, const StatusView& view, const LoadTarget& target) {
    // Both levels are tested: the pointer may be null, and the state it points to may hold no
    // localisation yet.
    if (!view.localization || !view.localization->localization) return text(ctx, UiMessage::text("ui-loading-content"));
    const auto& catalog = view.app.reading().catalog;
    // One entry per catalogue position, also where the title is empty, so that entry i still
    // stands for occurrence i. With the titles "A", "" and "C" the second entry stays default and
    // "C" remains at index 2.
    std::vector<localization::TitleFields> entries(catalog.size());
    for (std::size_t i = 0; i < catalog.size(); ++i)
        if (!catalog[i].title.empty()) entries[i].title = catalog[i].title;
    return localization::loading_label(*view.localization, loading_target(target), entries);
}

}  // namespace

// Shares loading_text with status_value, so both give the same label for the same target.
std::optional<std::string> loading_label(const tk::Context& ctx, const StatusView& view) {
    if (auto target = view.app.reader->loading_target()) return loading_text(ctx, view, *target);
    return std::nullopt;
}

localization::ShownFailure shown(const app_failure::Failure& failure) {
    localization::ShownFailure out{app_failure::key(failure.code), {}, std::nullopt};
    // A context is passed on just for codes whose message takes an argument; for the others it is
    // dropped, and the argument stays empty.
    if (!app_failure::message_argument(failure.code).empty() && failure.context) out.argument = *failure.context;
    return out;
}

tk::Colour top_rule(tk::Theme t) { return t == tk::Theme::Light ? tk::Colour::rgb(0xCE, 0xD5, 0xDF) : tk::Colour::rgb(0x49, 0x51, 0x59); }
tk::Colour plain_text(tk::Theme t) { return t == tk::Theme::Light ? tk::Colour::rgb(0x56, 0x5F, 0x6A) : tk::Colour::rgb(0xB8, 0xC2, 0xCF); }

StatusValue status_value(const tk::Context& ctx, const StatusView& view) {
    const auto& app = view.app;
    const std::string version(cli::build::version);
    // The home page is tested first, so a running load or an earlier open failure does not show
    // there.
    if (app.home_shown) return plain(version);
    if (auto target = app.reader->loading_target()) return plain(loading_text(ctx, view, *target));
    // Stands before the last failure: opening the picker after a failed open replaces the error
    // with the prompt until the picker closes.
    if (view.picker_open) return plain(text(ctx, UiMessage::text("ui-choose-a-local-vuve-project")));
    if (const auto& failed = app.reading().last_failure) {
        const std::string reason = failure_text(ctx, *failed);
        return {text(ctx, UiMessage::text_value("ui-open-error", reason)), true, true};
    }
    // The application core keeps no viewer warnings of its own; the window's is the only one.
    if (view.window_failure) {
        const std::string reason = failure_text(ctx, *view.window_failure);
        return {text(ctx, UiMessage::text_value("ui-viewer-warning", reason)), true, false};
    }
    // Stands before the sheet, so a sheet status still present in the view does not show over the
    // model.
    if (app.model_on_view()) return plain(version);
    // The warning flag comes from the view, not from the kind of sheet status.
    if (view.sheet) return {sheet_status_text(ctx, *view.sheet), view.sheet_warning, false};
    return plain(version);
}

std::string sheet_status_text(const tk::Context& ctx, const SheetStatus& status) {
    switch (status.kind) {
    case SheetStatus::Kind::Reduced: return text(ctx, UiMessage::text("ui-sheet-reduced"));
    case SheetStatus::Kind::Loading: return text(ctx, UiMessage::text("ui-sheet-loading"));
    // Failed leaves the switch for the longer path below; the other two kinds have returned by
    // then.
    case SheetStatus::Kind::Failed: break;
    }
    // Stands in for a Failed status that carries no error, so the message still gets a reason.
    const korvel_content::ContentError unknown{korvel_content::ContentErrorKind::Internal, "tile failed"};
    const auto failure = app_failure::Failure::from_content_error(status.failure.value_or(unknown));
    return text(ctx, UiMessage::text_value("ui-detail-error", failure_text(ctx, failure)));
}

void fps_value(tk::Ui& ui, const StatusView& view) {
    if (!view.app.settings.show_fps) return;
    // Until a rate has been measured the label appears without a number.
    const std::string label = view.frames_per_second
                                  ? text(ui, localization::message::Number{"ui-live-fps-value", *view.frames_per_second})
                                  : text(ui, UiMessage::text("ui-fps"));
    const tk::Galley g = ui.layout(label, tk::TextFormat{text_size, tk::FontFamily::proportional()});
    const tk::Rect r = ui.allocate({g.size.x, bar_height});
    const tk::Response response = ui.interact(r, ui.id().with("fps"), tk::Sense::hover(), tk::Role::Label, label);
    // Centres the text by its laid-out height: in a rect 32 high, a text 14 high starts 16 - 7 = 9
    // below the top.
    ui.painter().text({r.min.x, r.center().y - g.size.y / 2}, g, plain_text(ui.ctx().theme()));
    tooltip::attach(ui, response, text(ui, UiMessage::text("ui-application-frame-fps-averaged-over-recent-frames-not-a-gpu-timing-s")));
    ui.add_space(ui.style().item_spacing.x);
    // The counter is only true while frames keep coming.
    ui.ctx().request_repaint();
}

void status_line(tk::Ui& ui, const StatusView& view) {
    const StatusValue value = status_value(ui.ctx(), view);
    const tk::Theme theme = ui.ctx().theme();
    const tk::Rect bar = ui.max_rect();
    // The stroke is 1 wide and centred half a point down, so it covers the bar's first point
    // exactly. It runs side_margin past both ends of the content.
    ui.painter().line({bar.min.x - side_margin, bar.min.y + 0.5f}, {bar.max.x + side_margin, bar.min.y + 0.5f}, tk::Stroke{1, top_rule(theme)});
    // The row is at least bar_height tall even in a lower panel: a bar from y 700 to 720 gets a
    // child rect down to 732.
    ui.child(tk::Rect{bar.min, {bar.max.x, std::max(bar.max.y, bar.min.y + bar_height)}}, tk::Direction::LeftToRight, [&](tk::Ui& row) {
        if (!view.app.home_shown) {
            if (view.app.settings.show_cache && view.cache) {
                const std::string figure = view.cache->mebibytes + " MiB";
                const tk::Galley g = row.layout(figure, tk::TextFormat{text_size, tk::FontFamily::proportional()});
                const tk::Rect r = row.allocate({g.size.x, bar_height});
                const tk::Response response = row.interact(r, row.id().with("cache"), tk::Sense::hover(), tk::Role::Label, figure);
                row.painter().text({r.min.x, r.center().y - g.size.y / 2}, g, plain_text(theme));
                tooltip::attach(row, response, view.cache->rows);
                row.add_space(row.style().item_spacing.x);
            }
            fps_value(row, view);
        }
        // Error is tested before warning because an open failure sets both flags.
        const tk::Colour colour = value.error ? row.style().error : value.warning ? row.style().warning : plain_text(theme);
        const tk::Galley natural = row.layout(value.text, tk::TextFormat{text_size, tk::FontFamily::proportional()});
        // The readouts before it may have used up the row; a negative rest becomes 0.
        const float width = std::max(row.available().width(), 0.0f);
        const tk::Galley shown_text = row.layout(value.text, tk::TextFormat{text_size, tk::FontFamily::proportional()}, tk::TextWrap::elide(width));
        const tk::Rect r = row.allocate({width, bar_height});
        // Carries the full text as its label even where the painted text is elided.
        const tk::Response response = row.interact(r, row.id().with("status-text"), tk::Sense::hover(), tk::Role::Label, value.text);
        row.painter().with_clip(r).text({r.min.x, r.center().y - shown_text.size.y / 2}, shown_text, colour);
        // The unwrapped layout tells whether anything was cut: a text 500 wide in 420 gets the
        // tooltip, one 400 wide does not.
        if (natural.size.x > width) tooltip::attach(row, response, value.text);
    });
}

}  // namespace ui::status

namespace ui {

std::string failure_details_text(const tk::Ui& ui, const korvel_app::failure::Failure& failure) {
    std::string text = localization::failure_text_in(ContextLocalization(ui.ctx()), status::shown(failure));
    // The local string hides the function of the same name, hence the qualified ui::text.
    if (failure.detail) text += "\n" + ui::text(ui, localization::UiMessage::text("ui-failure-details")) + ": " + *failure.detail;
    return text;
}

}  // namespace ui
