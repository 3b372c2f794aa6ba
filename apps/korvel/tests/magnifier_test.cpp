// The measuring magnifier: patches of the finest source resolution with their transparent
// outside, the four-tile cache, the newest request only, its failures, and what the UI shows for
// which target.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "render/sheets/magnifier.hpp"
#include "ui_frames.hpp"

namespace magnifier_test {
namespace {

namespace magnifier = render::sheets::magnifier;
using korvel_content::lib::SharedImage;
using korvel_content::lib::Source;
using magnifier::Request;
namespace writer = korvel_testkit::raster_sheet;
using namespace std::chrono_literals;

// The default sheet: 1000 × 600 pixels at its finest level, in 2 × 2 tiles of 512 pixels.
std::shared_ptr<korvel_content::display::TileSession> session(writer::Sheet sheet = {}) {
    // The project holds this one sheet, so the tests address it as sheet index 0.
    auto file = std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project({sheet}));
    auto opened = Source::open(file, 64 * 1'048'576);
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value.
    EXPECT_TRUE(opened) << opened.error().display_text();
    return std::make_shared<korvel_content::display::TileSession>(std::move(*opened));
}

korvel_content::lib::SheetDescription description_of(korvel_content::display::TileSession& s) {
    // The guard keeps the session locked until the function returns. Callers get a shared
    // description and can render afterwards without holding the lock.
    auto guard = s.lock();
    auto d = (*guard)->sheet_description(0);
    EXPECT_TRUE(d) << d.error().display_text();
    return *d;
}

// A fetch over the session that counts the tiles it was asked for.
struct CountingFetch {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    // The returned closure keeps a pointer to this object, so the counter must outlive every
    // context built from it. The tests therefore declare the counter before the context. The
    // session itself is kept alive by the inner fetch.
    magnifier::TileFetch through(std::shared_ptr<korvel_content::display::TileSession> s) {
        auto inner = magnifier::session_fetch(std::move(s), 0);
        return [this, inner](std::uint64_t level, std::uint32_t c, std::uint32_t r) {
            // Noted before the inner call, so a fetch that fails counts too. The level is not
            // recorded.
            asked.emplace_back(c, r);
            return inner(level, c, r);
        };
    }
};

// Packs a tile's three bytes per pixel the way a patch stores them: a low byte of 1, then the
// three channels. Bytes 10, 20, 30 give 1 + 2,560 + 1,310,720 + 503,316,480 = 504,629,761. The low
// byte keeps even a black pixel at 1, so 0 is left to mean outside the image.
std::uint32_t pixel_of(const SharedImage& tile, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &tile->pixels[(std::size_t{y} * tile->width + x) * 3];
    return 1u + 256u * p[0] + 65'536u * p[1] + 16'777'216u * p[2];
}

TEST(MagnifierRender, PatchSizesEdgesAndPixels) {
    auto s = session();
    const auto description = description_of(*s);
    CountingFetch fetch;
    const magnifier::ThreadContext context{description, fetch.through(s)};
    magnifier::TileCache cache;
    struct Case {
        Request request;
        std::uint32_t side;
    };
    // The side is 2 × radius + 1 with the radius capped at 7: 0 gives 1, 3 gives 7, and both 7 and
    // 20 give 15.
    const Case cases[] = {{{300, 200, 0}, 1}, {{300, 200, 7}, 15}, {{300, 200, 20}, 15}, {{300, 200, 3}, 7}};
    // The lock guard is a temporary that ends with this statement, so the session is unlocked
    // again before render() fetches through it. Pixel (300, 200) lies in tile (0, 0), which makes
    // this tile the reference for the whole test.
    auto tile = (*s->lock())->source_tile(0, description->levels.front().index, 0, 0);
    ASSERT_TRUE(tile);
    for (const auto& c : cases) {
        auto patch = magnifier::render(context, c.request, cache);
        ASSERT_TRUE(patch) << patch.error();
        EXPECT_EQ(patch->pixels.size(), std::size_t{c.side} * c.side) << c.request.zoom;
        // The patch reports the radius it used, not the one requested: a request for 20 comes back
        // as 7.
        EXPECT_EQ(patch->r, (c.side - 1) / 2);
        EXPECT_EQ(patch->identity, description->identity);
        // The side is odd, so half the pixel count is the centre: 225 / 2 = 112 = 7 × 15 + 7.
        EXPECT_EQ(patch->pixels[patch->pixels.size() / 2], pixel_of(*tile, 300, 200)) << "the centre";
    }

    // At (0, 0) the seven rows above and columns left of the centre lie outside the image.
    auto corner = magnifier::render(context, {0, 0, 7}, cache);
    ASSERT_TRUE(corner);
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 15; ++x) {
            const std::uint32_t p = corner->pixels[y * 15 + x];
            // Patch pixel (x, y) shows source pixel (x - 7, y - 7). The outside test has to come
            // first, since the unsigned subtraction would wrap for smaller values.
            if (x < 7 || y < 7)
                EXPECT_EQ(p, 0u) << x << "," << y;
            else
                EXPECT_EQ(p, pixel_of(*tile, x - 7, y - 7)) << x << "," << y;
        }
    // Past the right and bottom edges as well.
    auto far_corner = magnifier::render(context, {999, 599, 1}, cache);
    ASSERT_TRUE(far_corner);
    // The patch is 3 × 3 around the last pixel. Index 0 is (998, 598), inside; index 2 is (1000,
    // 598), past the right edge; index 6 is (998, 600), past the bottom.
    EXPECT_NE(far_corner->pixels[0], 0u);
    EXPECT_EQ(far_corner->pixels[2], 0u);
    EXPECT_EQ(far_corner->pixels[6], 0u);
}

TEST(MagnifierRender, AcrossATileCornerEachTileIsDecodedOnce) {
    auto s = session();
    CountingFetch fetch;
    const magnifier::ThreadContext context{description_of(*s), fetch.through(s)};
    magnifier::TileCache cache;
    // Radius 7 around 512 covers pixels 505 to 519 on both axes, which crosses the tile border at
    // 512 both ways and needs all four tiles.
    ASSERT_TRUE(magnifier::render(context, {512, 512, 7}, cache));
    EXPECT_EQ(fetch.asked.size(), 4u);
    EXPECT_EQ(cache.size(), 4u);
    // Covers columns 508 to 522 and rows 502 to 516: other pixels, but the same four tiles.
    ASSERT_TRUE(magnifier::render(context, {515, 509, 7}, cache));
    EXPECT_EQ(fetch.asked.size(), 4u) << "all four come from the cache";
    // A fifth tile drops the least recently used one.
    magnifier::TileCache small;
    // Radius 0 touches one tile per request, here (0, 0), (1, 0), (0, 1) and (1, 1) in that order.
    for (auto [x, y] : {std::pair{10u, 10u}, {600u, 10u}, {10u, 530u}, {600u, 530u}}) ASSERT_TRUE(magnifier::render(context, {x, y, 0}, small));
    ASSERT_TRUE(magnifier::render(context, {10, 10, 0}, small));
    EXPECT_EQ(small.size(), 4u);
    EXPECT_TRUE(small.find(0, 0));
    EXPECT_TRUE(small.find(1, 1));
}

TEST(MagnifierRender, Failures) {
    auto s = session();
    // No render in this test succeeds with this cache. A tile (0, 0) left in it by an earlier
    // success could answer a later case without its fetch being asked.
    magnifier::TileCache cache;
    auto none = std::make_shared<korvel_vuve::RasterLevels>();
    EXPECT_EQ(magnifier::render({none, magnifier::session_fetch(s, 0)}, {1, 1, 3}, cache).error(), "Drawing has no source level");
    // A missing description is reported with the same text as one without levels.
    EXPECT_EQ(magnifier::render({nullptr, magnifier::session_fetch(s, 0)}, {1, 1, 3}, cache).error(), "Drawing has no source level");

    auto poisoned = session();
    const auto description = description_of(*poisoned);
    // Poisoned only after the description was read, because description_of() needs the lock too.
    poisoned->poison();
    EXPECT_EQ(magnifier::render({description, magnifier::session_fetch(poisoned, 0)}, {1, 1, 3}, cache).error(),
              "poisoned lock: another task failed inside");

    // A tile that does not decode answers with its text.
    writer::Sheet broken;
    // Three bytes are too short even for a PNG signature, so decoding must fail.
    broken.replace["0_1_0_0.png"] = korvel_testkit::Bytes{1, 2, 3};
    auto damaged = session(broken);
    // Radius 3 around (1, 1), cut at the image's edge, leaves pixels 0 to 4, so tile (0, 0) alone
    // is needed.
    auto failed = magnifier::render({description_of(*damaged), magnifier::session_fetch(damaged, 0)}, {1, 1, 3}, cache);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
}

TEST(MagnifierThread, WorksOnlyOnTheNewestWaitingRequest) {
    auto s = session();
    auto [request_tx, request_rx] = korvel_base::Channel<Request>::unbounded();
    auto [answer_tx, answer_rx] = korvel_base::Channel<magnifier::Answer>::unbounded();
    for (std::uint32_t x : {10u, 20u, 30u}) ASSERT_TRUE(request_tx.send(Request{x, 5, 2}));
    {
        // The sender is destroyed at the closing brace, which closes the channel. serve() runs on
        // this thread, so it must find the end of the requests and return for the test to go on.
        auto closing = std::move(request_tx);
    }
    int repaints = 0;
    magnifier::serve(std::move(request_rx), std::move(answer_tx), {description_of(*s), magnifier::session_fetch(s, 0)}, [&] { ++repaints; });
    auto only = answer_rx.try_recv();
    // Two checks: an answer has arrived, and it holds a patch rather than an error.
    ASSERT_TRUE(only && *only);
    EXPECT_EQ((*only)->x, 30u);
    EXPECT_FALSE(answer_rx.try_recv()) << "one answer, for the newest";
    EXPECT_EQ(repaints, 1);
}

// Calls show() every few milliseconds until it answers or a second passes.
std::optional<magnifier::Shown> shown_within(ui_test::Frames& f, magnifier::MagnifierState& state, const magnifier::Target& target,
                                             Request request) {
    std::optional<magnifier::Shown> out;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!out && std::chrono::steady_clock::now() < until) {
        // Each pass is a whole UI frame that repeats the same request, as a real caller would
        // while the worker is still busy.
        f.run([&](ui::tk::Ui& ui) { out = magnifier::show(state, ui.ctx(), target, request); });
        if (!out) std::this_thread::sleep_for(2ms);
    }
    return out;
}

TEST(MagnifierShow, ShowsTheNewestPatchOfItsTargetOnly) {
    ui_test::Frames f;
    auto plan = session();
    writer::Sheet other;
    other.title = "Section";
    auto section = session(other);
    // Both targets use sheet index 0, so what tells them apart is the session and its description.
    const magnifier::Target a{plan, description_of(*plan), 0}, b{section, description_of(*section), 0};

    magnifier::MagnifierState state;
    auto first = shown_within(f, state, a, {100, 100, 7});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->r, 7u);
    EXPECT_EQ(f.ctx->textures().options(first->texture), (ui::tk::TextureOptions{false, true, false})) << "nearest, clamped";
    const auto texture = first->texture;
    // Another radius: the old patch is not shown for it; the new one comes into the same texture.
    auto smaller = shown_within(f, state, a, {100, 100, 2});
    ASSERT_TRUE(smaller);
    // shown_within() returns the first patch it is given, so a leftover radius 7 patch would show
    // up here.
    EXPECT_EQ(smaller->r, 2u);
    EXPECT_EQ(smaller->texture, texture);
    // Radius 2 gives a side of 2 × 2 + 1 = 5, so the kept texture was resized.
    EXPECT_EQ(*f.ctx->textures().size(texture), (std::pair<std::uint32_t, std::uint32_t>(5, 5)));

    // Another target (here another tile session): a new thread, and never the old patch.
    std::optional<magnifier::Shown> at_switch;
    // The request equals the last one made for the first target, so a match on position and radius
    // alone would wrongly bring back the old patch.
    f.run([&](ui::tk::Ui& ui) { at_switch = magnifier::show(state, ui.ctx(), b, {100, 100, 2}); });
    EXPECT_FALSE(at_switch) << "the old patch is gone with the old target";
    auto second = shown_within(f, state, b, {100, 100, 2});
    ASSERT_TRUE(second);
    EXPECT_FALSE(state.failure);

    magnifier::release(state);
    EXPECT_FALSE(state.texture);
    EXPECT_FALSE(state.requests);
}

TEST(MagnifierShow, AThreadThatCannotStartIsTriedAgainAndFailuresAreKept) {
    ui_test::Frames f;
    auto s = session();
    const magnifier::Target target{s, description_of(*s), 0};
    magnifier::MagnifierState state;
    auto refusing = std::make_shared<korvel_base::RefusingSpawner>();
    std::optional<magnifier::Shown> out;
    f.run([&](ui::tk::Ui& ui) { out = magnifier::show(state, ui.ctx(), target, {1, 1, 1}, *refusing); });
    EXPECT_FALSE(out);
    // With no request channel stored, the state still counts as not started, which lets the next
    // call try again.
    EXPECT_FALSE(state.requests);
    EXPECT_EQ(refusing->refused(), std::vector<std::string>{"korvel-measure-magnifier"});
    EXPECT_TRUE(shown_within(f, state, target, {1, 1, 1})) << "the next call starts it";

    const magnifier::Target empty{s, std::make_shared<korvel_vuve::RasterLevels>(), 0};
    magnifier::MagnifierState failing;
    const auto until = std::chrono::steady_clock::now() + 2s;
    // shown_within() would not do here: it waits for a patch, and this target only ever produces a
    // failure.
    while (!failing.failure && std::chrono::steady_clock::now() < until) {
        f.run([&](ui::tk::Ui& ui) { out = magnifier::show(failing, ui.ctx(), empty, {1, 1, 1}); });
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(failing.failure, "Drawing has no source level");
    EXPECT_FALSE(out);
    EXPECT_FALSE(failing.texture) << "no patch is drawn";
}

}  // namespace
}  // namespace magnifier_test
