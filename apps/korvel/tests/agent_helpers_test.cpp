// The agents' host helpers: the viewport request over a scripted window, the element summary's
// grouping arguments, and the capture's PNG text and reply.
#include <gtest/gtest.h>

#include <png.h>

#include <limits>

#include "control/capture.hpp"
#include "control/summary_grouping.hpp"
#include "host/control_bridge.hpp"
#include "host/window_state.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_base/json_write.hpp"

namespace agent_helpers_test {
namespace {

namespace bridge = host::control_bridge;
namespace capture = control::capture;

// Records the calls made on it. A resize is logged in `set` but not applied, so `physical_size`
// keeps answering 1400 × 900 whatever was asked.
struct ScriptedWindow final : bridge::ViewportWindow {
    std::pair<std::uint32_t, std::uint32_t> size{1400, 900};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> set;
    int windowed = 0;
    std::pair<std::uint32_t, std::uint32_t> physical_size() const override { return size; }
    void set_physical_size(std::uint32_t w, std::uint32_t h) override { set.emplace_back(w, h); }
    void set_windowed() override { ++windowed; }
};

// Starts in fullscreen, so a refused request can be seen to leave the flag alone and an accepted
// one to clear it.
struct Tracker final : host::WindowStateTracker {
    bool full = true;
    void observe(float, float, bool) override {}
    bool fullscreen() const override { return full; }
    void set_fullscreen(bool f) override { full = f; }
    std::expected<void, std::string> save() override { return {}; }
};

TEST(Viewport, SidesFrom64To2048AndTheWindowAroundTheView) {
    const ui::tk::Rect view{{100, 40}, {600, 440}};  // 500 × 400 points, 1000 × 800 pixels at 2
    struct Case {
        std::uint32_t w, h;
        bool accepted;
    };
    // Both sides are tried at their limits while the other stays legal: 64 and 2048 pass, 63 and
    // 2049 do not. A fresh window and tracker per case keep the counts independent.
    for (const Case& c : {Case{64, 2048, true}, Case{2048, 64, true}, Case{63, 100, false}, Case{2049, 100, false},
                          Case{100, 63, false}, Case{100, 2049, false}}) {
        ScriptedWindow window;
        Tracker tracker;
        const auto done = bridge::set_viewport(view, 2.0f, window, c.w, c.h, &tracker);
        EXPECT_EQ(done.has_value(), c.accepted) << c.w << " × " << c.h;
        if (!c.accepted) {
            EXPECT_EQ(done.error(), "Viewport dimensions must be 64..2048 physical pixels");
            // The sides must be checked before the window or the tracker is touched; a refusal
            // halfway would leave fullscreen without the size asked for.
            EXPECT_TRUE(window.set.empty());
            EXPECT_EQ(window.windowed, 0);
            EXPECT_TRUE(tracker.full) << "nothing changes";
        }
    }
    // A window 1400 wide around a view 1000 wide, asked for 800, becomes 1200; the height keeps
    // its 100 pixels beyond the view.
    ScriptedWindow window;
    Tracker tracker;
    ASSERT_TRUE(bridge::set_viewport(view, 2.0f, window, 800, 600, &tracker));
    ASSERT_EQ(window.set.size(), 1u);
    EXPECT_EQ(window.set[0], (std::pair<std::uint32_t, std::uint32_t>{1200, 700}));
    EXPECT_EQ(window.windowed, 1);
    EXPECT_FALSE(tracker.full) << "the host must not switch back to fullscreen";
    // Without a tracker the window still changes.
    ScriptedWindow plain;
    EXPECT_TRUE(bridge::set_viewport(view, 2.0f, plain, 800, 600, nullptr));
    EXPECT_EQ(plain.set.size(), 1u);
}

TEST(Viewport, MeasuresAndSumsSaturate) {
    // A side is the distance between two edges times the scale, as whole pixels: 1000.4 gives
    // 1000. Edges in the wrong order give 0, and a huge distance stops at 16384.
    EXPECT_EQ(bridge::view_side(0, 1000.4f, 1), 1000u);
    EXPECT_EQ(bridge::view_side(10, 0, 1), 0u) << "negative";
    EXPECT_EQ(bridge::view_side(0, 1e9f, 1), 16384u);
    // Converting NaN to an unsigned integer is undefined in C++, so it has to be caught before the
    // conversion.
    EXPECT_EQ(bridge::view_side(0, NAN, 1), 0u);
    // The arguments are the side wanted, the window's side and the view's side: 800 + (1400 −
    // 1000) = 1200. With a window of 900 the unsigned difference would wrap, so the border counts
    // as 0 and 800 remains.
    EXPECT_EQ(bridge::window_side(800, 1400, 1000), 1200u);
    EXPECT_EQ(bridge::window_side(800, 900, 1000), 800u) << "a window narrower than its view";
    constexpr auto top = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(bridge::window_side(2048, top, 0), top);
    // The sum is 2048 + (top − 2047) = top + 1, one too many for 32 bits, so it stays at top. A
    // view of 2048 reaches top exactly, and one of 2049 is the first to give less.
    EXPECT_EQ(bridge::window_side(2048, top, 2047), top);
    EXPECT_EQ(bridge::window_side(2048, top, 2048), top);
    EXPECT_EQ(bridge::window_side(2048, top, 2049), top - 1);
}

TEST(SummaryGrouping, TheSixCombinations) {
    using control::GroupBy;
    using control::SummaryGrouping;
    namespace g = control::grouping;
    // A property name and grouping by property need each other; either without the other is
    // refused with its own message.
    struct Case {
        std::optional<GroupBy> by;
        std::optional<std::string> property;
        std::expected<SummaryGrouping, std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, g::None{}},
        {std::nullopt, "Fire rating", std::unexpected(std::string("group_property needs group_by property"))},
        {GroupBy::Type, std::nullopt, g::ByType{}},
        {GroupBy::Name, std::nullopt, g::ByName{}},
        {GroupBy::Floor, std::nullopt, g::ByFloor{}},
        {GroupBy::Floor, "Fire rating", std::unexpected(std::string("group_property needs group_by property"))},
        {GroupBy::Property, std::nullopt, std::unexpected(std::string("group_by property needs group_property"))},
        {GroupBy::Property, "Fire rating", g::ByProperty{"Fire rating"}},
    };
    // Comparing two `std::expected` values checks which side is held as well as its content, so a
    // grouping never equals a refusal.
    for (const Case& c : cases) EXPECT_EQ(control::summary_grouping(c.by, c.property), c.expected);
}

// The RGBA pixels of a PNG file, read with libpng's simplified reader.
std::optional<std::vector<std::uint8_t>> decode_rgba(const std::vector<std::uint8_t>& file, std::uint32_t& w, std::uint32_t& h) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
    // The format has to be chosen before the buffer is sized, because PNG_IMAGE_SIZE counts the
    // channels of the current format: four bytes a pixel here.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
    w = image.width;
    h = image.height;
    return pixels;
}

// `bpp` is the bytes per pixel and must agree with `format`, as nothing here checks it. The width
// is widened first so that the product is not taken in 32 bits.
capture::CapturedFrame pattern(std::uint32_t w, std::uint32_t h, capture::PixelFormat format, std::size_t bpp) {
    capture::CapturedFrame frame{w, h, format, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * bpp)};
    // The first term repeats every 256 bytes; the second changes every 2048, so displaced blocks
    // show. Byte 0 is 0, while byte 2048 is 0 ^ 1 = 1.
    for (std::size_t i = 0; i < frame.bytes.size(); ++i) frame.bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
    return frame;
}

TEST(CapturePng, FourMillionPixelsEncodeAndDecodeBackToTheSamePixels) {
    // Exactly 4,000,000 pixels, the largest count the limit lets through, and 16,000,000 bytes
    // before compression.
    const auto frame = pattern(2000, 2000, capture::PixelFormat::Rgba8, 4);
    const auto text = capture::encode_png(frame);
    ASSERT_TRUE(text) << text.error();
    const auto file = korvel_base::base64::decode(*text);
    ASSERT_TRUE(file);
    EXPECT_EQ(korvel_base::base64::encode(std::span<const std::uint8_t>(*file)), *text) << "standard padded Base64";
    std::uint32_t w = 0, h = 0;
    const auto pixels = decode_rgba(*file, w, h);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(w, 2000u);
    EXPECT_EQ(h, 2000u);
    EXPECT_TRUE(*pixels == frame.bytes);
}

TEST(CapturePng, PixelFormatsBecomeRgba) {
    const auto bgra = pattern(3, 2, capture::PixelFormat::Bgra8, 4);
    const auto rgb = pattern(3, 2, capture::PixelFormat::Rgb8, 3);
    std::vector<std::uint8_t> seen;
    // Keeps the pixels handed to the encoder and returns three bytes that are no PNG; `encode_png`
    // passes on what its encoder gives without looking inside.
    const capture::PngEncoder keep = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t> rgba) {
        seen.assign(rgba.begin(), rgba.end());
        return std::expected<std::vector<std::uint8_t>, std::string>(std::vector<std::uint8_t>{1, 2, 3});
    };
    ASSERT_TRUE(capture::encode_png(bgra, keep));
    ASSERT_EQ(seen.size(), 24u);
    // Red is the third byte of a BGRA pixel and blue the first, so those two swap while alpha
    // stays at index 3.
    EXPECT_EQ(seen[0], bgra.bytes[2]);
    EXPECT_EQ(seen[2], bgra.bytes[0]);
    EXPECT_EQ(seen[3], bgra.bytes[3]);
    ASSERT_TRUE(capture::encode_png(rgb, keep));
    ASSERT_EQ(seen.size(), 24u);
    // The second pixel starts at byte 3 of the RGB input but at byte 4 of the output; its missing
    // alpha is filled with 255.
    EXPECT_EQ(seen[4], rgb.bytes[3]);
    EXPECT_EQ(seen[7], 255);
    // Eight bytes a pixel is the right size for this format, so the refusal comes from the format
    // and not from a length mismatch.
    EXPECT_EQ(capture::encode_png(pattern(3, 2, capture::PixelFormat::Rgba16Float, 8), keep).error(),
              "Captured pixel format Rgba16Float cannot be converted to 8-bit RGBA");
    EXPECT_EQ(capture::encode_png(capture::CapturedFrame{3, 2, capture::PixelFormat::Rgba8, {1, 2}}, keep).error(),
              "Captured pixels do not match the image size");
}

TEST(CapturePng, LimitsOfPixelsAndFileSize) {
    int calls = 0;
    std::size_t file_size = 0;
    // Takes `file_size` by reference, so a case sets the size of the next file before it calls;
    // `calls` shows whether the encoder was reached.
    const capture::PngEncoder stand_in = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
        ++calls;
        return std::expected<std::vector<std::uint8_t>, std::string>(std::vector<std::uint8_t>(file_size, 0x5A));
    };
    // 2001 × 2000 fails before anything is read or allocated: the frame carries no pixels at all.
    EXPECT_EQ(capture::encode_png(capture::CapturedFrame{2001, 2000, capture::PixelFormat::Rgba8, {}}, stand_in).error(),
              "Captured image exceeds four million physical pixels");
    // 65536 × 65536 is 2^32, which would wrap to 0 in 32 bits and slip under the limit.
    EXPECT_EQ(capture::encode_png(capture::CapturedFrame{65536, 65536, capture::PixelFormat::Rgba8, {}}, stand_in).error(),
              "Captured image exceeds four million physical pixels")
        << "the product is taken in 64 bits";
    EXPECT_EQ(calls, 0);
    const auto frame = pattern(2, 2, capture::PixelFormat::Rgba8, 4);
    // The limit counts the bytes of the PNG and not of its text: 16,777,216 bytes are accepted
    // although their Base64 takes 22,369,624 characters.
    file_size = 16'777'216;
    const auto exact = capture::encode_png(frame, stand_in);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), korvel_base::base64::encoded_length(16'777'216));
    file_size = 16'777'217;
    EXPECT_EQ(capture::encode_png(frame, stand_in).error(), "PNG exceeds 16 MiB");
    const capture::PngEncoder failing = [](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
        return std::expected<std::vector<std::uint8_t>, std::string>(std::unexpected(std::string("PNG encoder failed: no room")));
    };
    // The encoder's own message reaches the caller unchanged.
    EXPECT_EQ(capture::encode_png(frame, failing).error(), "PNG encoder failed: no room");
}

TEST(CaptureReply, KeysOfTheReplyAndOfItsFailure) {
    auto [tx, rx] = korvel_base::Channel<korvel_base::json::Value>::oneshot();
    // The four numbers differ so that swapped fields would show: revision 3, operation 9,
    // completion marker 11, frame 13. The revision appears twice in the reply, inside the result
    // and beside it.
    const capture::ReadBackJob job{std::move(tx), "42-7", {}, korvel_base::json::Value(std::string("ready")), 3, 9, 11, 13};
    EXPECT_EQ(korvel_base::json::to_text(capture::reply_value(job, std::string("AAAA"))),
              R"({"api":1,"instance":"42-7","result":{"capture_revision":3,"frame_completion_marker":11,"frame_id":13,)"
              R"("operation":9,"png_base64":"AAAA","state":"ready"},"revision":3})");
    // A failure keeps the envelope: the revision is still given and `result` is present as null.
    const auto failed = korvel_base::json::to_text(capture::reply_value(job, std::unexpected(std::string("PNG exceeds 16 MiB"))));
    EXPECT_NE(failed.find(R"("error":{"code":"capture_failed","detail":"PNG exceeds 16 MiB")"), std::string::npos) << failed;
    EXPECT_NE(failed.find(R"("result":null)"), std::string::npos) << failed;
    EXPECT_NE(failed.find(R"("revision":3)"), std::string::npos) << failed;
}

TEST(CaptureReply, TheReadBackThreadAnswersOnce) {
    auto [tx, rx] = korvel_base::Channel<korvel_base::json::Value>::oneshot();
    // Called directly on the test's own thread, so the answer has to wait in the channel until
    // `recv` takes it.
    capture::read_back_thread(capture::ReadBackJob{std::move(tx), "1-1", pattern(4, 4, capture::PixelFormat::Rgba8, 4), {}, 0, 1, 2, 4});
    auto answer = rx.recv();
    ASSERT_TRUE(answer);
    const auto text = korvel_base::json::to_text(*answer);
    EXPECT_NE(text.find(R"("png_base64":"iVBORw0KGgo)"), std::string::npos) << text;
}

}  // namespace
}  // namespace agent_helpers_test
