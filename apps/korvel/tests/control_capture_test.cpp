// An agent's capture from the parked request to its one reply, in this process: over a capture
// facility and a clock of the test's own, every refusal of the frame's end and of the observer,
// the deadline, and the success reply; and under the virtual X server the host's real facility
// reading a drawn frame back from the OpenGL device.
#include <gtest/gtest.h>
#include <png.h>

#include <SDL.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/capture.hpp"
#include "control/control.hpp"
#include "host/gpu.hpp"
#include "host/window_capture.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_base/base64.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_testkit/gl_window.hpp"

namespace control_capture_test {
namespace {

using control::ControlState;
using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_control::QueuedRequest;
namespace capture = control::capture;
using namespace std::chrono_literals;

// Repeated in every error reply, so it must match the application's wording to the letter.
constexpr std::string_view hint = "Inspect state/capabilities; do not automatically replay mutations.";

// The whole error reply as text, members in their written order. "5-9" is the instance the harness
// gives its control state. The code and detail go in unescaped, so they must not contain quotes or
// backslashes.
std::string error_line(std::string_view code, std::string_view detail, std::uint64_t revision) {
    return std::string(R"({"api":1,"error":{"code":")") + std::string(code) + R"(","detail":")" + std::string(detail) +
           R"(","hint":")" + std::string(hint) + R"("},"instance":"5-9","result":null,"revision":)" +
           std::to_string(revision) + "}";
}

// A window capture that keeps its requests until the test delivers a frame.
class FakeCapture final : public capture::WindowCapture {
public:
    // The handle stored beside the observer is the one returned; the first is 40, and the counter
    // moves on afterwards.
    std::uint64_t request(capture::CaptureObserver observer) override {
        requests.emplace_back(next, std::move(observer));
        return next++;
    }
    // Returns straight after erasing, because the erase invalidates the iterator. An unknown
    // handle gives false and is not counted, so `removed` tells how many requests were really
    // withdrawn.
    bool remove(std::uint64_t handle) override {
        for (auto it = requests.begin(); it != requests.end(); ++it)
            if (it->first == handle) {
                requests.erase(it);
                ++removed;
                return true;
            }
        return false;
    }
    // Hands every waiting request a frame of `width` × `height` pixels of one colour.
    void deliver(std::uint32_t width, std::uint32_t height, ControlState& control, std::uint64_t frame = 77) {
        // Empties the list before any observer runs, so each is called once and one that makes or
        // removes a request cannot disturb the loop.
        auto waiting = std::exchange(requests, {});
        // Four bytes a pixel, so 2000 × 2000 comes to 16,000,000 bytes. The cast comes first so
        // that the product is worked out in `size_t` and not in 32 bits.
        capture::CaptureEvent event{{width, height, capture::PixelFormat::Rgba8,
                                     std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0x80)},
                                    frame};
        for (auto& [handle, observer] : waiting) observer(event, control);
    }

    // Handle and observer of each waiting request, oldest first.
    std::vector<std::pair<std::uint64_t, capture::CaptureObserver>> requests;
    std::uint64_t next = 40;
    int removed = 0;
};

// A snapshot with the two members these tests vary: the view, which must not change while a
// capture is under way, and the physical window size, from which the pixel limit is worked out.
Value window(std::uint64_t width, std::uint64_t height) {
    Object state;
    state.insert_or_assign("view", "sheet 2");
    state.insert_or_assign("window_physical", Array{Value(width), Value(height)});
    return Value(std::move(state));
}

// A control state of revision 6 whose operation 3 settled at that revision, its snapshots naming
// a window of `width` × `height`, and a capture of operation 3 parked; the parked request's reply
// comes to `reply`.
struct Harness {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    // The sending end is kept so that a test can queue a request of its own. This and the next two
    // members are optional because the constructor's body fills them, not its initialisers.
    std::optional<korvel_base::Sender<QueuedRequest>> queue;
    std::optional<ControlState> control;
    std::optional<korvel_base::OneShotReceiver<Value>> reply;
    FakeCapture facility;
    std::shared_ptr<korvel_base::Spawner> spawner = std::make_shared<korvel_base::SynchronousSpawner>();

    // Sets up a state in which a capture is allowed: operation 3 is settled, and its revision
    // equals the control state's, 6. Each refusal test then spoils one condition.
    explicit Harness(std::uint64_t width = 1280, std::uint64_t height = 800) {
        auto [tx, rx] = korvel_base::Channel<QueuedRequest>::unbounded();
        queue.emplace(std::move(tx));
        control.emplace(control::session_state(std::move(rx), control::EndpointKind::LocalSocket, "5-9", clock));
        control->revision = 6;
        control->settle_frame = 12;
        control->last_snapshot = window(width, height);
        Value current = window(width, height);
        // Makes the two snapshots differ, so a test can tell which one the reply carries. Changes
        // of view are made in `last_snapshot`; the reply's state comes from `current_snapshot`.
        current.if_object()->insert_or_assign("diagnostics", Object{});
        control->current_snapshot = std::move(current);
        runtime::launch::RetainedOperation settled;
        settled.status = control::OperationPhase::Settled;
        settled.revision = 6;
        control->operations[3] = settled;
        park(3);
    }
    // Places a decoded capture request directly in the control state, due in 30 seconds. A second
    // call replaces both the request and the receiver, so `answer` then reads the newer request's
    // reply.
    void park(std::uint64_t operation) {
        auto request = korvel_control::decode_request(R"({"api":1,"command":{"op":"capture","operation":)" +
                                                      std::to_string(operation) + "}}");
        ASSERT_TRUE(request);
        auto [tx, rx] = korvel_base::Channel<Value>::oneshot();
        control->pending_capture.emplace(QueuedRequest{std::move(*request), std::move(tx), clock->now() + 30s});
        reply.emplace(std::move(rx));
    }
    void finish_frame() { capture::finish_frame(&*control, facility, spawner); }
    // The reply as written; "(none)" while there is none, "(gone)" when none will come.
    std::string answer() {
        auto value = reply->try_recv();
        if (value) return korvel_base::json::to_text(*value);
        return value.error() == korvel_base::RecvError::Disconnected ? "(gone)" : "(none)";
    }
};

TEST(CaptureFrameEnd, RefusalsBeforeAnyRequest) {
    // The numbers sit at the edges. 2^32 × 2^32 is 2^64, which wraps to 0 in 64 bits and would
    // slip under the pixel limit if the overflow went unnoticed. 2001 × 2000 is 4,002,000, just
    // above the four million allowed. Only operation 3 is retained, so parking a capture of 4
    // finds nothing.
    const struct {
        std::string_view name;
        std::function<void(Harness&)> change;
        std::string_view detail;
    } cases[] = {
        {"operation not retained", [](Harness& h) { h.park(4); }, "Operation expired or unknown"},
        {"operation still queued", [](Harness& h) { h.control->operations[3].status = control::OperationPhase::Queued; },
         "Capture requires a current settled operation"},
        {"operation presented", [](Harness& h) { h.control->operations[3].status = control::OperationPhase::Presented; },
         "Capture requires a current settled operation"},
        {"settled at another revision", [](Harness& h) { h.control->revision = 7; },
         "Capture requires a current settled operation"},
        {"no window size", [](Harness& h) { h.control->last_snapshot = Value(Object{}); }, "Missing window size"},
        {"a window size that is no array",
         [](Harness& h) { h.control->last_snapshot.if_object()->insert_or_assign("window_physical", "1280x800"); },
         "Missing window size"},
        {"sides whose product overflows", [](Harness& h) { h.control->last_snapshot = window(std::uint64_t{1} << 32, std::uint64_t{1} << 32); },
         "Capture dimension overflow"},
        {"2001 x 2000", [](Harness& h) { h.control->last_snapshot = window(2001, 2000); },
         "Composited capture exceeds four million physical pixels"},
    };
    // Each case gets a harness of its own, so no change carries over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        c.change(h);
        h.finish_frame();
        // The revision is read after the change, so the case that moves it to 7 expects 7 in the
        // reply.
        EXPECT_EQ(h.answer(), error_line("capture_unavailable", c.detail, h.control->revision));
        // A refusal must reach neither the capture facility nor the in-flight marker, and it must
        // use up the parked request.
        EXPECT_TRUE(h.facility.requests.empty());
        EXPECT_FALSE(h.control->pending_capture);
        EXPECT_FALSE(h.control->capture_in_flight);
    }
}

// 2000 × 2000 is exactly four million pixels, which is still allowed.
TEST(CaptureFrameEnd, TheLargestWindowIsCapturedWithOneReplyInItsOrder) {
    Harness h(2000, 2000);
    // Elements that are no unsigned integers take no part in the product.
    h.control->last_snapshot.if_object()->insert_or_assign("window_physical", Array{Value(2000), Value(2000), Value("x")});
    h.control->current_snapshot.if_object()->insert_or_assign("window_physical", Array{Value(2000), Value(2000), Value("x")});
    h.finish_frame();
    ASSERT_EQ(h.facility.requests.size(), 1u);
    ASSERT_TRUE(h.control->capture_in_flight);
    // The handle that the facility returned, kept so that the request can be withdrawn at the
    // deadline.
    EXPECT_EQ(h.control->capture_in_flight->request, 40u);
    EXPECT_EQ(h.answer(), "(none)");
    // The synchronous spawner runs the encoding in place, so the reply is already there when this
    // returns.
    h.facility.deliver(2000, 2000, *h.control, 91);
    EXPECT_FALSE(h.control->capture_in_flight);
    auto value = h.reply->try_recv();
    ASSERT_TRUE(value);
    const std::string text = korvel_base::json::to_text(*value);
    const auto* result = value->if_object()->find("result");
    ASSERT_TRUE(result && result->if_object()) << text.substr(0, 300);
    std::vector<std::string> keys;
    for (const auto& m : result->if_object()->members()) keys.push_back(m.key);
    // Compared as a list, so the order of the members counts as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"capture_revision", "frame_completion_marker", "frame_id", "operation",
                                              "png_base64", "state"}));
    std::vector<std::string> top;
    for (const auto& m : value->if_object()->members()) top.push_back(m.key);
    // A successful reply has no "error" member at all, whereas an error reply does carry a null
    // "result".
    EXPECT_EQ(top, (std::vector<std::string>{"api", "instance", "result", "revision"}));
    // Compares numbers by their written form, which also gives a readable failure when a member is
    // absent.
    const auto number = [&](const Value* v) { return v ? korvel_base::json::to_text(*v) : std::string("(none)"); };
    // Each number has its own source: 6 is the control state's revision, 12 its settle frame, 91
    // the identifier of the delivered frame and 3 the captured operation.
    EXPECT_EQ(number(result->if_object()->find("capture_revision")), "6");
    EXPECT_EQ(number(value->if_object()->find("revision")), "6");
    EXPECT_EQ(number(result->if_object()->find("frame_completion_marker")), "12");
    EXPECT_EQ(number(result->if_object()->find("frame_id")), "91");
    EXPECT_EQ(number(result->if_object()->find("operation")), "3");
    EXPECT_EQ(*result->if_object()->find("state"), h.control->current_snapshot) << "the whole snapshot, diagnostics included";
    const auto png = korvel_base::base64::decode(*result->if_object()->find("png_base64")->if_string());
    ASSERT_TRUE(png);
    png_image image{};
    // libpng refuses the structure unless the version is set and the rest is zero.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
    EXPECT_EQ(image.width, 2000u);
    EXPECT_EQ(image.height, 2000u);
    // Only the header was read. Without a call to `png_image_finish_read`, which releases the
    // reader itself, it has to be freed by hand.
    png_image_free(&image);
    EXPECT_EQ(h.answer(), "(gone)") << "one reply only";
}

// The request was parked with 30 seconds to live. At 29 it still waits; two seconds later, at 31,
// the frame's end gives it up.
TEST(CaptureFrameEnd, AFrameThatNeverArrivesIsDroppedAtItsDeadline) {
    Harness h;
    h.finish_frame();
    ASSERT_TRUE(h.control->capture_in_flight);
    // Before the deadline the capture waits; a frame's end changes nothing.
    h.clock->advance(29s);
    h.finish_frame();
    EXPECT_TRUE(h.control->capture_in_flight);
    // A frame's end with a capture already in flight must not ask the facility a second time.
    EXPECT_EQ(h.facility.requests.size(), 1u);
    h.clock->advance(2s);
    h.finish_frame();
    EXPECT_FALSE(h.control->capture_in_flight);
    // The observer is withdrawn from the facility too, so a late frame has nobody to call.
    EXPECT_EQ(h.facility.removed, 1);
    EXPECT_TRUE(h.facility.requests.empty());
    EXPECT_EQ(h.answer(), "(gone)") << "no reply: the sender went with the request";

    // The next capture is taken once the frame's end has cleared the marker.
    auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    struct NoUi final : control::UiPort {
        float pixels_per_point() const override { return 1; }
        void request_repaint() override {}
        void request_repaint_after(korvel_base::Duration) override {}
        void clear_flight_request() override {}
    } ui;
    auto request = korvel_control::decode_request(R"({"api":1,"command":{"op":"capture","operation":3}})");
    ASSERT_TRUE(request);
    auto [tx, rx] = korvel_base::Channel<Value>::oneshot();
    // Goes through the queue and the dispatcher, unlike `park`, because it is the dispatcher that
    // decides between parking a capture and refusing it as busy.
    ASSERT_TRUE(h.queue->send(QueuedRequest{std::move(*request), std::move(tx), h.clock->now() + 30s}));
    control::dispatch_requests(*h.control, app, ui, control::HostRecord{1280, 800});
    EXPECT_TRUE(h.control->pending_capture) << "parked, not refused as busy";
    // A refusal would already have been answered here; a parked request has no reply yet.
    EXPECT_FALSE(rx.try_recv());
}

TEST(CaptureObserver, RefusalsAndFailuresOfTheArrivedFrame) {
    // One way for a capture to go wrong after it was requested. The spawner comes last with a
    // default, so only the case about the thread has to name one.
    struct Case {
        std::string_view name;
        std::function<void(Harness&)> meanwhile;  // between the request and the frame
        std::uint32_t width = 1280, height = 800;
        std::function<std::string(const Harness&)> expected;
        std::shared_ptr<korvel_base::Spawner> spawner = std::make_shared<korvel_base::SynchronousSpawner>();
    };
    // The resized window delivers a frame of its new size, 1000 × 800, so the image and the window
    // agree and only the comparison with the snapshot at the request can catch it. With the
    // revision moved to 8, the reply still carries 6, the revision the capture was requested at.
    // When the thread cannot start, the sender is lost with the job and no reply comes.
    const Case cases[] = {
        {"the view changed", [](Harness& h) { h.control->last_snapshot.if_object()->insert_or_assign("view", "sheet 3"); },
         1280, 800,
         [](const Harness&) { return error_line("superseded", "View changed during capture; no image returned", 6); }},
        {"the window was resized", [](Harness& h) { h.control->last_snapshot = window(1000, 800); }, 1000, 800,
         [](const Harness&) { return error_line("superseded", "View changed during capture; no image returned", 6); }},
        {"the revision moved", [](Harness& h) { h.control->revision = 8; }, 1280, 800,
         [](const Harness&) { return error_line("superseded", "View changed during capture; no image returned", 6); }},
        {"an image of another size", [](Harness&) {}, 1279, 800,
         [](const Harness& h) { return error_line("superseded", "Capture dimensions changed before readback", h.control->revision); }},
        {"the thread cannot start", [](Harness&) {}, 1280, 800, [](const Harness&) { return std::string("(gone)"); },
         std::make_shared<korvel_base::RefusingSpawner>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Must be set before the frame's end, which hands the spawner on for the encoding.
        h.spawner = c.spawner;
        h.finish_frame();
        ASSERT_EQ(h.facility.requests.size(), 1u);
        // Runs between the request and the arrival of the frame, the only time at which these
        // changes count as having happened during the capture.
        c.meanwhile(h);
        h.facility.deliver(c.width, c.height, *h.control);
        EXPECT_FALSE(h.control->capture_in_flight);
        EXPECT_EQ(h.answer(), c.expected(h));
        EXPECT_EQ(h.answer(), "(gone)") << "one reply only";
    }
}

TEST(CaptureObserver, PixelsThatCannotBeEncodedFailWithTheJobsRevision) {
    Harness h(4, 2);
    h.finish_frame();
    ASSERT_EQ(h.facility.requests.size(), 1u);
    // An image of 4 × 2 pixels needs 32 bytes, and this one has 5. It is built by hand because
    // `deliver` fills in the right number of bytes. The size agrees with the window, so the frame
    // passes the dimension check and fails in the encoding.
    capture::CaptureEvent short_frame{{4, 2, capture::PixelFormat::Rgba8, std::vector<std::uint8_t>(5)}, 1};
    // Takes the observer out of the facility and keeps it, so that it can be called twice.
    auto waiting = std::exchange(h.facility.requests, {});
    waiting.front().second(short_frame, *h.control);
    EXPECT_EQ(h.answer(), error_line("capture_failed", "Captured pixels do not match the image size", 6));
    // A second delivery of the same job finds its reply taken and says nothing.
    waiting.front().second(short_frame, *h.control);
    EXPECT_EQ(h.answer(), "(gone)");
}

// ---- The host's facility over the OpenGL device ----

// A frame of two quads, red over the left half and blue over the right, drawn with a white
// texel so that the vertex colours show as they are.
struct HalvesFrame {
    std::vector<std::byte> vertices;
    // Two triangles for each quad, over vertices 0 to 3 and 4 to 7, in the order in which `quad`
    // appends its corners.
    std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ui::tk::FullOutput output;

    explicit HalvesFrame(float side) {
        // The mesh must name the same texture that the output uploads.
        const ui::tk::TextureId white{7};
        output.textures.set.emplace_back(
            white, std::make_shared<const ui::tk::ImageData>(ui::tk::ImageData{1, 1, {255, 255, 255, 255}, ui::tk::TextureOptions{}, {}}));
        const float half = side / 2;
        // Both quads have to be written before the mesh is given the vertices. For a side of 200,
        // red covers 0 to 100 and blue 100 to 200.
        quad(0, half, side, {255, 0, 0, 255});
        quad(half, side, side, {0, 0, 255, 255});
        ui::tk::Mesh mesh;
        // The clip covers the whole frame, so it cuts nothing off.
        mesh.clip = ui::tk::Rect{{0, 0}, {side, side}};
        mesh.texture = white;
        mesh.vertices = vertices;
        mesh.indices = indices;
        output.meshes.push_back(mesh);
    }
    void quad(float left, float right, float side, std::array<std::uint8_t, 4> colour) {
        // Position and texture coordinates of the corners, going round the quad; the index pattern
        // 0 1 2, 0 2 3 relies on this order.
        const float corners[4][4] = {{left, 0, 0, 0}, {right, 0, 1, 0}, {right, side, 1, 1}, {left, side, 0, 1}};
        for (const auto& c : corners) {
            // A vertex takes 20 bytes: four floats in the first 16, then four colour bytes. The
            // addresses are taken only after the resize, since growing the vector may move its
            // storage.
            const std::size_t at = vertices.size();
            vertices.resize(at + 20);
            std::memcpy(&vertices[at], c, 16);
            std::memcpy(&vertices[at + 16], colour.data(), 4);
        }
    }
};

// Runs the whole path with the real facility: request, drawing, read-back, encoding and reply. It
// is skipped where no OpenGL window can be opened.
TEST(CaptureWindow, TheDrawnFrameIsReadBackAtTheWindowsSize) {
    constexpr int side = 200;
    korvel_testkit::GlWindow window("agent capture", side, {{4, 5}, {3, 3}});
    if (!window.ok()) GTEST_SKIP() << "no OpenGL window: " << window.why();
    auto device = host::gpu::make_gl_device(false);
    ASSERT_TRUE(device) << device.error();
    int width = 0, height = 0;
    // The drawable size in pixels can differ from the size asked for on a scaled display, so the
    // harness takes its window size from here. Otherwise the arriving image would be refused for
    // its dimensions.
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &width, &height);
    ASSERT_GT(width, 0);

    Harness h(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    host::window_capture::FrameCapture facility;
    // The request comes before the drawing, so that it is already waiting when the drawn frame is
    // handed over.
    capture::finish_frame(&*h.control, facility, h.spawner);
    ASSERT_TRUE(facility.wanted());
    const HalvesFrame frame(static_cast<float>(side));
    ASSERT_TRUE((*device)->render(frame.output, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
    // The facility gets its pixels through the callback, which must run after the drawing above
    // because it reads the frame back from the device.
    facility.deliver(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 5,
                     [&](std::uint32_t w, std::uint32_t hgt) { return (*device)->read_frame(w, hgt); }, &*h.control);
    // Once delivered, the request is used up and no further frame is asked for.
    EXPECT_FALSE(facility.wanted());

    auto value = h.reply->try_recv();
    ASSERT_TRUE(value);
    const auto* result = value->if_object()->find("result");
    ASSERT_TRUE(result && result->if_object()) << korvel_base::json::to_text(*value);
    EXPECT_EQ(korvel_base::json::to_text(*result->if_object()->find("frame_id")), "5");
    const auto png = korvel_base::base64::decode(*result->if_object()->find("png_base64")->if_string());
    ASSERT_TRUE(png);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
    // Has to be set between the two libpng calls: it fixes four bytes a pixel for both the buffer
    // size below and the decoding. The row stride of 0 then means rows without padding.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    // Checked before any pixel is read, because `at` works out its offsets from the window's width
    // and not from the image's.
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(width));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(height));
    // The pixel at (2, 2) of a 200-wide image starts at byte (2 × 200 + 2) × 4 = 1608. The bytes
    // are widened to `int` so that a failure prints numbers and not characters.
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The samples lie two or three pixels in from the borders and the middle, so rounding at an
    // edge cannot decide them. At 200 × 200 they are (2, 2), (98, 197), (102, 2) and (197, 197). A
    // mirrored image or swapped red and blue channels would fail here.
    EXPECT_EQ(at(2, 2), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(width / 2 - 2, height - 3), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(width / 2 + 2, 2), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(width - 3, height - 3), (std::array<int, 4>{0, 0, 255, 255}));
}

}  // namespace
}  // namespace control_capture_test
