// The About view: the banner card with its dimensioned illustration, the version block, the link
// list (support page and the documents beside the program) and the two legal lines; and the
// "Copy version info" button that the diagnostics view shows beside the version block.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

#include "cli/build_info.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/dialog.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/dialogs/information/information.hpp"

namespace ui::information {

namespace {

using localization::UiMessage;

// Names the temporary value in the context that holds the time of the last copy. It is one key for
// the whole context, so the button shows the same state wherever it is drawn.
constexpr std::string_view copied_key = "about-version-copied";
constexpr double copied_seconds = 2.0;

// Scales alpha along with the colour channels, so a factor below 1 also makes the colour more
// transparent: an alpha of 255 at 0.55 becomes 140. Rounding and clamping come before the
// narrowing cast, which would otherwise wrap values above 255.
tk::Colour scaled(tk::Colour c, float f) {
    auto ch = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * f), 0L, 255L)); };
    return tk::Colour{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// Three points of dash, then three of gap. The last dash is cut at x1: from 0 to 8 it draws 0 to 3
// and 6 to 8. Nothing is drawn when x1 is not greater than x0.
void dashed(const tk::Painter& p, float x0, float x1, float y, tk::Stroke stroke) {
    for (float x = x0; x < x1; x += 6) p.line({x, y}, {std::min(x + 3, x1), y}, stroke);
}

}  // namespace

namespace build {
std::string_view version() { return cli::build::version; }
std::string_view revision() { return cli::build::revision; }
std::string_view processor() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}
// Needs exactly 40 characters with at least one that is not '0', so an abbreviated hash counts as
// a development build just as 40 zeros do.
bool has_commit(std::string_view revision) {
    return revision.size() == 40 && revision.find_first_not_of('0') != std::string_view::npos;
}
}  // namespace build

VersionLines version_lines(const tk::Context& ctx, const RendererSummary& summary, std::string_view revision) {
    VersionLines lines;
    // This test also guarantees the 40 characters from which the first seven are taken for
    // display.
    if (build::has_commit(revision))
        lines.a = text(ctx, UiMessage::text_value("ui-about-commit", revision.substr(0, 7))) + " \xC2\xB7 " +
                  text(ctx, UiMessage::text_value("ui-about-built", build::date));
    else
        lines.a = text(ctx, UiMessage::text("ui-development-build"));
    lines.b = std::string(build::system) + " " + std::string(build::processor());
    // The separator is added together with the description, so a missing or empty one leaves just
    // the system and processor, with no trailing dot.
    if (summary.description && !summary.description->empty()) lines.b += " \xC2\xB7 " + *summary.description;
    return lines;
}

// Unlike version_lines, this uses fixed English labels and the whole revision, so the copied text
// reads the same in every interface language. The last line has no newline after it.
std::string version_info_text(std::string_view renderer_name, std::string_view revision) {
    return "Tavlix " + std::string(build::version()) + "\nCommit " + std::string(revision) + "\nBuilt " +
           std::string(build::date) + "\n" + std::string(build::system) + " " + std::string(build::processor()) +
           "\nRenderer " + std::string(renderer_name);
}

// The order of the links is set here, not by the documents list: the website first, then kind 0,
// then kind 1. Because each kind is only tested for presence, a duplicate adds no second link and
// an unknown kind adds none.
std::vector<AboutAction> about_actions(std::span<const DocumentKind> documents) {
    std::vector<AboutAction> out{{"ui-support-website", AboutRequest{std::string(build::support_page)}}};
    auto has = [&](DocumentKind k) { return std::find(documents.begin(), documents.end(), k) != documents.end(); };
    if (has(0)) out.push_back({"ui-license-agreement", AboutRequest{DocumentKind{0}}});
    if (has(1)) out.push_back({"ui-third-party-notices", AboutRequest{DocumentKind{1}}});
    return out;
}

// The drawing is laid out in units of 1/424 of the box width, while the 14-point offsets stay
// fixed. For the banner's 212-point box u is 0.5: the levels lie 12.5, 21 and 48 points below the
// box top, the horizontal chain 12 points above it, and the vertical chain 223.5 points from the
// left edge, 11.5 beyond the right one.
IllustrationGeometry illustration_geometry(tk::Rect l) {
    const float u = l.width() / 424;
    return {{l.min.y + 25 * u, l.min.y + 42 * u, l.min.y + 96 * u}, l.min.y + 4 * u - 14, l.min.x + 419 * u + 14};
}

// Positions along the box scale with u, but ticks, text sizes and gaps are in fixed points, so
// they keep their size when the box changes. The dashed level lines go first so that the chains
// and figures lie over them.
void about_illustration(const tk::Painter& p, const tk::Context& ctx, tk::Rect r, tk::Rect l, bool dark) {
    const theme::Palette& palette = dark ? theme::dark_palette() : theme::light_palette();
    const float u = l.width() / 424;
    const IllustrationGeometry g = illustration_geometry(l);
    const tk::Stroke level{1, palette.border};
    const tk::Colour ink = scaled(palette.text_secondary, 0.55f);
    const tk::Colour figure = scaled(palette.text_secondary, 0.8f);
    const tk::Stroke stroke{1, ink};
    auto x = [&](float units) { return l.min.x + units * u; };
    for (float y : g.levels) dashed(p, r.min.x + 40, r.max.x - 40, y, level);
    const tk::TextFormat small{10, tk::FontFamily::proportional()};
    // The horizontal chain above the box.
    const float yd = g.chain_y;
    p.line({x(4) - 4, yd}, {x(419) + 4, yd}, stroke);
    // The four stops are in box units and must match the span ends used for the figures below.
    // Each gets an upright extension line and a slanted tick across the chain.
    for (float t : {4.0f, 82.0f, 110.0f, 419.0f}) {
        p.line({x(t), yd - 8}, {x(t), yd + 12}, stroke);
        p.line({x(t) - 3.5f, yd + 3.5f}, {x(t) + 3.5f, yd - 3.5f}, stroke);
    }
    struct Figure {
        std::string_view text;
        float from, to;
    };
    // The figures are fixed text, not computed from the spans: 4 to 82 is 78 units wide but reads
    // 110. Each is centred on its span with its bottom edge 3 points above the chain, so changing
    // a stop does not change its figure.
    for (const Figure& f : {Figure{"110", 4, 82}, Figure{"40", 82, 110}, Figure{"438", 110, 419}}) {
        const float cx = (x(f.from) + x(f.to)) / 2;
        const tk::Galley galley = ctx.layout(f.text, small);
        p.text({cx - galley.size.x / 2, yd - 3 - galley.size.y}, galley, figure);
    }
    // The vertical chain right of the box.
    const float xv = g.chain_x;
    p.line({xv, g.levels[0] - 4}, {xv, g.levels[2] + 4}, stroke);
    for (float y : g.levels) p.line({xv - 3.5f, y + 3.5f}, {xv + 3.5f, y - 3.5f}, stroke);
    for (auto [label, top, bottom] : {std::tuple{std::string_view("26"), g.levels[0], g.levels[1]},
                                      std::tuple{std::string_view("78"), g.levels[1], g.levels[2]}}) {
        const tk::Galley galley = ctx.layout(label, small);
        p.text({xv + 6, (top + bottom) / 2 - galley.size.y / 2}, galley, figure);
    }
    // The level markers with their elevations.
    const float xm = r.min.x + 52;
    // The second literal is split before "0" because a hex escape takes every hex digit that
    // follows; joined up, the 0 would become part of the escape. The middle level gets no marker,
    // and +104 is the sum of the 26 and 78 on the vertical chain.
    for (auto [y, label] : {std::pair{g.levels[0], std::string_view("+104")}, std::pair{g.levels[2], std::string_view("\xC2\xB1" "0")}}) {
        // Eight horizontal lines build a filled triangle: half the width runs from 4 at the top (k
        // = 0) down to 0 at k = 7, which puts the tip exactly on the level line.
        for (float k = 0; k <= 7; k += 1) {
            const float half = 4 * (7 - k) / 7;
            p.line({xm - half, y - 7 + k}, {xm + half, y - 7 + k}, stroke);
        }
        const tk::Galley galley = ctx.layout(label, small);
        p.text({xm + 8, y - 6 - galley.size.y}, galley, figure);
    }
}

void show_version_block(tk::Ui& ui, const VersionLines& lines) {
    const tk::TextFormat small{12, tk::FontFamily::proportional()};
    const tk::Colour colour = theme::palette(ui).text_secondary;
    ui.label(ui.label_layout(lines.a, small), colour);
    ui.label(ui.label_layout(lines.b, small), colour);
}

void show_copy_version_button(tk::Ui& ui, std::string_view renderer_name) {
    tk::Context& ctx = ui.ctx();
    const tk::Id key = tk::Id::from(copied_key);
    const double now = ctx.input().time();
    const auto moment = ctx.get_temp<double>(key);
    // No stored time means nothing was copied yet. A copy at 10.0 shows as copied at 11.9 and no
    // longer at 12.0; the test for a negative difference ignores a stored time that lies ahead of
    // the clock.
    const bool copied = moment && now - *moment >= 0 && now - *moment < copied_seconds;
    ButtonSpec spec;
    spec.label = text(ui, UiMessage::text(copied ? "ui-copied" : "ui-copy-version-info"));
    // The id is fixed because the label switches between two texts, and the button has to remain
    // the same widget through that change.
    spec.id = tk::Id::from("copy-version-info");
    spec.kind = ButtonVariant::Outline;
    if (copied) spec.icon = Icon::Check;
    if (button(ui, spec).activated()) {
        ctx.copy_text(version_info_text(renderer_name));
        ctx.insert_temp<double>(key, now);
        // The label is chosen only when this function runs, so without a later frame "copied"
        // could stay on screen until some other input arrives. The two seconds repeat
        // copied_seconds by hand, here and in the branch below, so change all three together.
        ctx.request_repaint_after(std::chrono::seconds(2));
    } else if (copied) {
        ctx.request_repaint_after(std::chrono::seconds(2));
    }
}

void show_banner(tk::Ui& ui, bool dark, std::optional<tk::TextureId> header) {
    const theme::Palette& palette = dark ? theme::dark_palette() : theme::light_palette();
    const tk::Rect r = ui.allocate({ui.available().width(), 192});
    // The background and the rule below reach past the allocated rectangle, 23 points at the left,
    // right and top, so the clip has to be widened before they are painted.
    const tk::Painter p = ui.painter().with_clip_grown(23, 23, 23, 1);
    p.rect(tk::Rect{{r.min.x - 23, r.min.y - 23}, {r.max.x + 23, r.max.y}}, tk::CornerRadius{11, 11, 0, 0}, palette[0],
           tk::Stroke{}, tk::StrokeKind::Inside);
    p.line({r.min.x - 23, r.max.y}, {r.max.x + 23, r.max.y}, tk::Stroke{1, palette.border});
    // A box of 212 by 60, centred across the banner. The text block starts 20 points below it, 138
    // from the banner's top, which leaves 54 of the 192 points for the text; moving the box
    // changes that room.
    const tk::Rect l{{r.center().x - 106, r.min.y + 58}, {r.center().x + 106, r.min.y + 118}};
    about_illustration(p, ui.ctx(), r, l, dark);
    // Painted after the illustration, so the image covers whatever lines cross the box. Without a
    // texture the dimension lines still appear, around an empty box.
    if (header) p.image(*header, l, tk::Rect{{0, 0}, {1, 1}}, tk::Colour::rgb(255, 255, 255));
    ui.child(tk::Rect{{r.min.x, l.max.y + 20}, r.max}, tk::Direction::TopDown, [&](tk::Ui& block) {
        block.style_scope([](tk::Style& s) { s.item_spacing.y = 4; }, [&](tk::Ui& inner) {
            const auto heading = form_controls::semibold(text(inner, UiMessage::text_value("ui-version", build::version())), 16);
            inner.label(inner.label_layout(heading.text, heading.format));
            inner.label(text(inner, UiMessage::text("ui-a-local-drawing-and-building-model-viewer")), tk::TextStyle::Body,
                        palette.text_secondary);
        });
    }, tk::Align::Centre);
    add_gap(ui, 24);
}

void show_about(tk::Ui& ui, const InformationState& state, const RendererSummary& renderer, std::optional<AboutRequest>* pending) {
    const theme::Palette& palette = theme::palette(ui);
    Frame block;
    block.fill = palette[0];
    block.inner_margin = {16, 16, 12, 12};
    block.radius = Corners::same(10);
    framed(ui, block, [&](tk::Ui& inner) {
        inner.set_width(inner.available().width());
        show_version_block(inner, version_lines(inner.ctx(), renderer));
    });
    add_gap(ui, 16);
    Frame list;
    list.fill = palette.surface;
    list.stroke = tk::Stroke{1, palette.border};
    list.radius = Corners::same(10);
    list.inner_margin = Margin::same(4);
    std::optional<AboutRequest> chosen;
    framed(ui, list, [&](tk::Ui& rows) {
        for (const AboutAction& action : about_actions(state.documents)) {
            const std::string label = text(rows, UiMessage::text(action.label));
            const tk::Rect r = rows.allocate({rows.available().width(), 32});
            // The whole 32-point row is the click target. Its id comes from the message id rather
            // than the translated label, so it does not change with the language. Text and arrow
            // are then painted into the same rectangle and take no layout space of their own.
            const tk::Response response = rows.interact(r, rows.id().with(action.label), tk::Sense::clickable(), tk::Role::Link, label);
            const tk::Galley g = rows.layout(label, tk::TextFormat{14, tk::FontFamily::proportional()});
            rows.painter().text({r.min.x + 12, r.center().y - g.size.y / 2}, g, palette.text);
            paint_icon(rows.painter(), Icon::ArrowRight, {r.max.x - 32, r.center().y - 10}, palette.text_secondary, 20);
            if (response.activated()) chosen = action.request;
        }
    });
    // The request is only stored here, for the owner of the slot to carry out. It replaces one
    // still waiting, and with a null slot the click is dropped.
    if (chosen && pending) *pending = std::move(chosen);
    add_gap(ui, 16);
    const tk::TextFormat small{12, tk::FontFamily::proportional()};
    // Relies on build::date starting with a four-digit year.
    const std::string year(build::date.substr(0, 4));
    ui.label(ui.label_layout(text(ui, UiMessage::text_value("ui-about-copyright", year + " " + std::string(build::rights_holder))), small),
             palette.text_secondary);
    ui.label(ui.label_layout(text(ui, UiMessage::text("ui-about-independent")), small), palette.text_secondary);
}

}  // namespace ui::information
