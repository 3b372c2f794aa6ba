// The agents button's glyph: a four-pointed star with a spark at its upper right and a dot at its
// lower left, still while no agent is connected and pulsing while one is (faster while it works).
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ui/agents/agents.hpp"

namespace ui::agents {

namespace {

// The 24-unit grid spans 20 points, which is why the button places the glyph 10 points left of and
// above its centre.
constexpr float unit = 20.0f / 24.0f;  // points per grid unit
constexpr tk::Vec2 star_centre{12, 12};
constexpr tk::Vec2 spark_centre{20, 4};
constexpr tk::Vec2 dot_centre{4, 20};

// The upper tip and the upper-right corner; the other quarters turn these by 90° steps.
constexpr std::array<tk::Vec2, 14> quarter{{
    {-0.983f, -9.186f}, {-0.860f, -9.513f}, {-0.639f, -9.771f}, {-0.344f, -9.941f}, {0.0f, -10.002f},
    {0.344f, -9.941f}, {0.639f, -9.771f}, {0.860f, -9.513f}, {0.983f, -9.186f},
    {2.034f, -3.628f}, {2.234f, -3.059f}, {2.585f, -2.585f}, {3.059f, -2.234f}, {3.628f, -2.034f},
}};

// Builds the closed outline from four turned copies of the 14 points. Copies follow each other
// clockwise, so the last point of one leads on to the first of the next and the polygon does not
// cross itself.
std::array<tk::Vec2, 56> make_outline() {
    std::array<tk::Vec2, 56> out{};
    for (std::size_t turn = 0; turn < 4; ++turn)
        for (std::size_t i = 0; i < quarter.size(); ++i) {
            tk::Vec2 p = quarter[i];
            // A clockwise quarter turn on a y-down grid.
            for (std::size_t t = 0; t < turn; ++t) p = {-p.y, p.x};
            out[turn * quarter.size() + i] = p;
        }
    return out;
}

const std::array<tk::Vec2, 56> outline = make_outline();

struct Key {
    double t;
    float size, opacity;
};
// Times must rise strictly from 0 to 1, since key_curve divides by the gap between neighbours. The
// equal first and last keys let the cycle repeat without a jump.
constexpr std::array<Key, 4> keys{{{0, 1, 1}, {0.45, 0.45f, 0.35f}, {0.6, 1.2f, 1.0f}, {1.0, 1, 1}}};

// Every channel of a premultiplied colour times `factor`, rounded and kept in 0..255.
tk::Colour times(tk::Colour c, double factor) {
    // Alpha is scaled with the other channels, as premultiplied colours need for an even fade. A
    // channel of 200 at factor 0.35 becomes 70.
    auto m = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * factor), 0L, 255L)); };
    return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

}  // namespace

// The span points into an array of static storage, so callers may keep it.
std::span<const tk::Vec2> star_outline() { return outline; }

// Eases between the two keys around t with a smoothstep. At t = 0.225 both u and e are 0.5, which
// gives size 0.725 and opacity 0.675.
std::pair<float, float> key_curve(double t) {
    // Written as a negation so that a NaN also takes the first key.
    if (!(t > 0)) return {keys.front().size, keys.front().opacity};
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const Key& a = keys[i - 1];
        const Key& b = keys[i];
        if (t <= b.t) {
            const double u = (t - a.t) / (b.t - a.t);
            const double e = u * u * (3 - 2 * u);
            return {static_cast<float>(a.size + (b.size - a.size) * e), static_cast<float>(a.opacity + (b.opacity - a.opacity) * e)};
        }
    }
    return {1, 1};
}

// Gives 0 for off, 1 for on without an agent, 2 for a connected idle agent and 3 for a working
// one. An agent name outranks the enabled flag.
std::uint8_t glyph_state(const AgentsPanelState& state) {
    if (!state.agent_name) return state.enabled ? 1 : 0;
    return state.current_activity ? 3 : 2;
}

GlyphMotion glyph_motion(std::uint8_t glyph_state, double time, const theme::Palette& palette) {
    GlyphMotion motion;
    if (glyph_state < 2) return motion;
    const double period = glyph_state == 2 ? 3.2 : 1.4;
    double p = std::fmod(time, period) / period;
    // fmod keeps the sign of a negative time, so the phase is moved up into the cycle. A tiny
    // negative phase can round to exactly 1 here, which the next check turns into 0, as it does a
    // NaN.
    if (p < 0) p += 1;
    if (!(p >= 0 && p < 1)) p = 0;
    const double pulse = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * p);
    motion.spark = key_curve(p);
    // The dot runs half a cycle apart from the spark: at p = 0.7 it is at 0.2.
    motion.dot = key_curve(std::fmod(p + 0.5, 1.0));
    if (glyph_state == 2) {
        motion.star_scale = static_cast<float>(1 + 0.05 * pulse);
    } else {
        motion.star_scale = static_cast<float>(0.94 + 0.14 * pulse);
        // The glow is left out where the pulse is zero. Its radius of 7.7 to 11 is in grid units
        // and is turned into points when painted.
        if (0.32 * pulse > 0) motion.glow = {static_cast<float>(11 * (0.7 + 0.3 * pulse)), times(palette.yellow, 0.32 * pulse)};
    }
    return motion;
}

void paint_agent_glyph(const tk::Painter& painter, float x, float y, std::uint8_t glyph_state, double time,
                       const theme::Palette& palette) {
    const auto at = [&](tk::Vec2 grid) { return tk::Vec2{x + grid.x * unit, y + grid.y * unit}; };
    const GlyphMotion motion = glyph_motion(glyph_state, time, palette);
    const bool moving = glyph_state >= 2;
    const tk::Colour spark_colour = glyph_state == 0 ? palette.text_secondary : palette.yellow_deep;

    // Painted first so that the star covers the middle of the glow.
    if (motion.glow) painter.circle_filled(at(star_centre), motion.glow->first * unit, motion.glow->second);

    std::vector<tk::Vec2> star;
    star.reserve(outline.size());
    for (const tk::Vec2& p : outline) star.push_back(at(star_centre + p * motion.star_scale));
    if (moving)
        painter.polygon(std::move(star), palette.yellow, tk::Stroke{});
    else
        painter.polygon(std::move(star), tk::transparent, tk::Stroke{2 * unit, palette.text_secondary});

    const auto [spark_size, spark_opacity] = motion.spark;
    const tk::Stroke spark{2 * unit, times(spark_colour, spark_opacity)};
    painter.line(at(spark_centre + tk::Vec2{0, -2} * spark_size), at(spark_centre + tk::Vec2{0, 2} * spark_size), spark);
    painter.line(at(spark_centre + tk::Vec2{-2, 0} * spark_size), at(spark_centre + tk::Vec2{2, 0} * spark_size), spark);

    const auto [dot_size, dot_opacity] = motion.dot;
    const float radius = 2 * dot_size * unit;
    // Switched off, the dot is only a ring; from state 1 on it is filled as well.
    if (glyph_state >= 1) painter.circle_filled(at(dot_centre), radius, times(palette.yellow, dot_opacity));
    painter.circle_stroke(at(dot_centre), radius, tk::Stroke{2 * unit, times(spark_colour, dot_opacity)});
}

}  // namespace ui::agents
