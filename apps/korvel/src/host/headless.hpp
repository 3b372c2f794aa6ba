#pragma once
// The headless agent session of `--agent-stdio`: the whole application without a window, a GPU
// device or the frame loop, serving the agent whose client owns the standard streams. Each
// wake-up runs one turn (agent requests, the UI pass, the agent state upkeep); between turns the
// session sleeps until a request arrives or the UI asks to be repainted, at most 250 ms. A
// wake-up that brings only requests that read (`state`, `diagnostics`, `capabilities`) before
// the UI's next repaint is due answers them without a turn: nothing the UI pass would lay out
// has changed.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "control/stdio_session.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_control/endpoint.hpp"

namespace host::headless {

namespace limits {
// The longest sleep between two turns, also when the UI asks for no repaint at all.
inline constexpr korvel_base::Duration longest_wait = std::chrono::milliseconds(250);
// How long a turn's end asks for the next wake-up before the session sleeps: an agent that sends
// requests one after the other gets the next one answered without a sleeping thread's wake-up.
inline constexpr std::chrono::microseconds wake_spin{250};
// The screen the UI is laid out on, in points.
inline constexpr float screen_width = 1280;
inline constexpr float screen_height = 800;
// The window description that stands in where agent control asks for the window, in pixels.
inline constexpr std::uint32_t window_width = 1280;
inline constexpr std::uint32_t window_height = 720;
inline constexpr std::uint32_t max_texture_side = 8192;
// The capacity asked of a standard output pipe: room for several large replies.
inline constexpr int reply_pipe_bytes = 1 << 20;
// The model option of a session's model loads: a bit no texture choice knows, so no compression
// family is chosen and model textures are prepared as plain pixels.
inline constexpr std::uint16_t plain_model_textures = 0x8000;
// How long the session's end waits for an agent's canceled export to stop and remove its
// temporary file.
inline constexpr std::chrono::milliseconds export_stop{10'000};
}  // namespace limits

// The wake channel: capacity one, messages without data. Its callback may be called any number
// of times from any thread; wake-ups that meet a full channel are dropped, since the pending one
// already brings the next turn, and a callback outliving the session does nothing.
//
// The endpoint wakes the session through `request_callback`, everything else (workers publishing
// results, the UI's repaint hook) through `callback`, which also marks that the session has work
// beyond answering requests.
class WakeChannel {
public:
    WakeChannel();
    korvel_control::WakeCallback callback() const;
    korvel_control::WakeCallback request_callback() const;
    // Sleeps until a wake-up comes or `timeout` passes on `clock`; takes the wake-up.
    void wait(korvel_base::Duration timeout, const korvel_base::Clock& clock);
    // Whether `callback` was called since the last call; clears the mark. A new channel has it.
    bool take_work();

private:
    explicit WakeChannel(std::pair<korvel_base::Sender<std::monostate>, korvel_base::Receiver<std::monostate>> ends);
    std::shared_ptr<korvel_base::Sender<std::monostate>> sender_;
    korvel_base::Receiver<std::monostate> receiver_;
    std::shared_ptr<std::atomic<bool>> work_ = std::make_shared<std::atomic<bool>>(true);
};

// How long the session sleeps after a turn whose UI asked for a repaint after `repaint_delay`
// (none: no repaint asked for).
korvel_base::Duration wait_time(std::optional<korvel_base::Duration> repaint_delay);

// The steps of one frame of the session, in the order `frame` runs them. An empty step is
// skipped.
struct FrameSteps {
    std::function<void()> memory_and_history;      // the host services' memory and history upkeep
    std::function<void()> refresh_control_handle;  // agent control takes the host services' current handle
    std::function<void()> dispatch;                // the queued agent requests
    std::function<void()> sunlight;                // the sunlight's frame step, after the requests
    std::function<void()> model_loaded;            // the model load's result while a model is read
    std::function<void()> prepare_sheet_images;    // failures are dropped
    std::function<void()> status_bar;              // not while the home page shows
    std::function<void()> release_and_pace;
    std::function<void()> snapshot;                // agent control's state snapshot upkeep
    std::function<bool()> home_shown;
};

// Runs one frame's steps in order.
void frame(const FrameSteps& steps);

struct Config {
    // The agent's streams; the process's standard input and output when left empty.
    std::unique_ptr<korvel_control::endpoint::ByteSource> input;
    std::unique_ptr<korvel_control::endpoint::ByteSink> output;
    // The endpoint's deadlines and clock (the session sleeps on the same clock) and the spawner
    // of its thread.
    control::stdio_session::Options session;
    // --unlit: models are shown with their source colours, without viewer lighting.
    bool unlit = false;
};

// Runs the session until the agent's endpoint closes (its input ended or failed). A failure is
// the text the command line reports: the UI's start-up or the endpoint's start.
std::expected<void, std::string> run(Config config);

}  // namespace host::headless
