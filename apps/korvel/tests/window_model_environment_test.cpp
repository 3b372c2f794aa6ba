// A model's own environment picture in the windowed program under the virtual X server, used as a
// user uses it: `tavlix --model 0 FILE` on a generated SketchUp model whose saved view "Studio
// view" shows its red environment "Studio", and whose view "North" looks from the same eye on the
// sky. Once "Studio view" is clicked in the content browser, the background behind the model is
// the picture's red where it showed none, and the picture lights the model: the same face of the
// triangle, under the same sun, turns redder and less green than under the built-in daylight.
// Skipped without Xvfb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using window_check::Pixels;
using window_check::read_text;
using window_check::Record;

class WindowModelEnvironment : public window_check::ProgramWindow {
protected:
    // The model view's area: below the top bar (the "Menu" button) and right of the saved views'
    // rows, down to above the status line.
    struct Box {
        int x0, y0, x1, y1;
    };
    std::optional<Box> viewer() const {
        const auto menu = shown("Menu"), north = shown("North");
        if (!menu || !north) return std::nullopt;
        return Box{static_cast<int>(north->x1) + 40, static_cast<int>(menu->y1) + 40, static_cast<int>(menu->x1) - 80, 660};
    }
    // The pixels of the area whose red stands clear of their green and blue.
    static int red_pixels(const Pixels& shot, const Box& b) {
        int n = 0;
        for (int y = b.y0; y < b.y1; y += 4)
            for (int x = b.x0; x < b.x1; x += 4) {
                const auto c = shot.at(x, y);
                if (c[0] > c[1] + 60 && c[0] > c[2] + 60) ++n;
            }
        return n;
    }
    static int sampled(const Box& b) { return ((b.y1 - b.y0 + 3) / 4) * ((b.x1 - b.x0 + 3) / 4); }
    // The mean colour of the model's surface: the pixels of the area that stand clear of the
    // background (the colour at the area's corner) with their four neighbours two pixels away,
    // so that the edges, blended with the background, leave the mean alone.
    struct Surface {
        int pixels = 0;
        double r = 0, g = 0, b = 0;
        double warmth() const { return r - g; }
    };
    static Surface surface(const Pixels& shot, const Box& area) {
        const auto background = shot.at(area.x0, area.y0);
        auto model = [&](int x, int y) {
            const auto c = shot.at(x, y);
            return std::abs(c[0] - background[0]) + std::abs(c[1] - background[1]) + std::abs(c[2] - background[2]) > 40;
        };
        Surface s;
        for (int y = area.y0 + 2; y < area.y1 - 2; y += 2)
            for (int x = area.x0 + 2; x < area.x1 - 2; x += 2) {
                if (!model(x, y) || !model(x - 2, y) || !model(x + 2, y) || !model(x, y - 2) || !model(x, y + 2)) continue;
                const auto c = shot.at(x, y);
                ++s.pixels;
                s.r += c[0];
                s.g += c[1];
                s.b += c[2];
            }
        if (s.pixels > 0) {
            s.r /= s.pixels;
            s.g /= s.pixels;
            s.b /= s.pixels;
        }
        return s;
    }
};

TEST_F(WindowModelEnvironment, TheViewsEnvironmentIsTheBackgroundAndLightsTheModel) {
    const fs::path file = state_ / "studio.skp";
    // Red 200.5 / 128 (exponent 129), green and blue a tenth of it.
    korvel_testkit::write_file(file, korvel_testkit::skp::environment_model({200, 19, 19, 129}));
    launch({"--model", "0", file.string()}, "Studio view");
    ASSERT_TRUE(press("North")) << read_text(records_);
    const auto area = viewer();
    ASSERT_TRUE(area) << read_text(records_).substr(0, 4000);
    Pixels sky, studio;
    // The sky view settles without red, its triangle drawn and the same in two grabs in a row.
    Surface daylight;
    ASSERT_TRUE(window_check::eventually([&] {
        sky = grab();
        if (sky.width == 0 || red_pixels(sky, *area) != 0) return false;
        const Surface before = std::exchange(daylight, surface(sky, *area));
        return daylight.pixels > 20 && daylight.pixels == before.pixels && std::abs(daylight.r - before.r) < 1 &&
               std::abs(daylight.g - before.g) < 1 && std::abs(daylight.b - before.b) < 1;
    })) << "the triangle shows under the sky; see " << window_check::save(sky, "window-model-environment-sky.png");
    ASSERT_TRUE(press("Studio view")) << read_text(records_);
    const bool red = window_check::eventually([&] {
        studio = grab();
        return studio.width > 0 && red_pixels(studio, *area) > sampled(*area) / 2;
    });
    EXPECT_TRUE(red) << "the background shows the red picture; see "
                     << window_check::save(studio, "window-model-environment-studio.png") << " and "
                     << window_check::save(sky, "window-model-environment-sky.png");
    // The picture's light reaches the surface once its maps are filtered, a few frames after the
    // background: the sun still gives most of the light, the picture's share turns it red.
    Surface lit;
    const bool reddened = red && window_check::eventually([&] {
        studio = grab();
        lit = surface(studio, *area);
        return lit.pixels > 20 && lit.warmth() >= daylight.warmth() + 8 && lit.g < daylight.g - 3;
    });
    EXPECT_TRUE(reddened) << "the surface under the sky is (" << daylight.r << ", " << daylight.g << ", " << daylight.b
                          << ") over " << daylight.pixels << " samples, under the red picture (" << lit.r << ", " << lit.g
                          << ", " << lit.b << ") over " << lit.pixels << "; see "
                          << window_check::save(studio, "window-model-environment-studio.png") << " and "
                          << window_check::save(sky, "window-model-environment-sky.png");
}

}  // namespace
