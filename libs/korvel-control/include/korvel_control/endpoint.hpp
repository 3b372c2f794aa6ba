#pragma once
// The standard-stream endpoint of the headless session, and the live local endpoint.
//
// One thread, "korvel-control-pipes", reads request lines from the session's standard input,
// decodes each, hands it to the application through the request queue with a one-place reply
// channel and a deadline, waits for the answer and writes it as one JSON line to standard
// output. The application drains the queue once per frame on its own thread:
//
//     auto running = endpoint::stdio::start(*korvel_base::system_spawner(),
//                                           std::make_unique<endpoint::FdSource>(STDIN_FILENO),
//                                           std::make_unique<endpoint::FdSink>(STDOUT_FILENO),
//                                           wake, identity);
//     ...                                              // once per frame:
//     while (auto entry = running->requests.try_recv()) {
//         auto value = reply::send(reply::make(identity, revision, std::nullopt));
//         (void)std::move(entry->reply).send(std::move(value));   // fails once nobody waits
//     }
//
// The streams sit behind ByteSource and ByteSink, so tests serve memory and pipes; the
// deadlines and the clock they run on are options, so tests need not wait 30 seconds.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_control/request.hpp"

namespace korvel_control {

// The session's shared, thread-safe function that makes the application run a frame soon. The
// endpoint calls it after every request it queues and once when it stops.
using WakeCallback = std::function<void()>;

// The identity of the answering instance, which every reply carries in `instance`.
using InstanceIdentity = std::string;

// One entry of the request queue. The application answers through `reply` (a reply value from
// reply::send) or drops the entry; `deadline` is an instant on the endpoint's clock (the system
// clock in production), after which the dispatch answers "expired" instead of carrying it out.
struct QueuedRequest {
    Request request;
    korvel_base::OneShotSender<korvel_base::json::Value> reply;
    korvel_base::Instant deadline;
};

namespace endpoint {

namespace limits {
// The longest request line with its line feed; one read takes at most one byte more.
inline constexpr std::size_t request_line_bytes = 65536;
inline constexpr std::size_t line_read_bytes = request_line_bytes + 1;
// Nesting budget of a request: 127 arrays or objects are read, the 128th is refused.
inline constexpr unsigned nesting_levels = 128;
inline constexpr std::size_t queue_capacity = 16;
// A queued request expires this long after its entry is made, and the endpoint waits this long
// for the answer, counted from just after the hand-over.
inline constexpr korvel_base::Duration request_deadline = std::chrono::seconds(30);
inline constexpr korvel_base::Duration reply_wait = std::chrono::seconds(30);
// How long the endpoint asks for an answer before it sleeps on it: most answers come sooner.
inline constexpr std::chrono::microseconds reply_spin{1000};
inline constexpr std::size_t input_buffer_bytes = 8192;
inline constexpr std::size_t reply_buffer_bytes = 128;
}  // namespace limits

// Where request bytes come from: read() gives at most `into.size()` bytes, 0 at end of input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual korvel_base::IoResult<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

// Where reply lines go: each write() is one whole line, written completely or failed;
// write_parts() is one whole line given in parts, which by default are joined for one write().
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual korvel_base::IoResult<void> write(std::span<const std::uint8_t> bytes) = 0;
    virtual korvel_base::IoResult<void> write_parts(std::span<const std::span<const std::uint8_t>> parts);
    virtual korvel_base::IoResult<void> flush() = 0;
};

// A file descriptor that stays open when the source or sink goes away (the standard streams
// are the process's, not the endpoint's). Interrupted calls are retried and short writes
// continued. A write to a closed pipe is an ordinary failure only where SIGPIPE is ignored, as
// both programs do at start.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    korvel_base::IoResult<std::size_t> read(std::span<std::uint8_t> into) override;

private:
    int fd_;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    korvel_base::IoResult<void> write(std::span<const std::uint8_t> bytes) override;
    // The parts go out together, none copied first.
    korvel_base::IoResult<void> write_parts(std::span<const std::span<const std::uint8_t>> parts) override;
    // Nothing is held back: a descriptor's writes reach the pipe at once.
    korvel_base::IoResult<void> flush() override { return {}; }

private:
    int fd_;
};

// A source read through a buffer, line by line.
class BufferedInput {
public:
    explicit BufferedInput(ByteSource& source, std::size_t capacity = limits::input_buffer_bytes);

    // The bytes up to and including the next line feed, taking at most `max_bytes`: a line that
    // is longer comes back cut at `max_bytes`, its rest left unread. Shorter without a line feed
    // only at end of input; empty at end of input.
    korvel_base::IoResult<std::string> read_line(std::size_t max_bytes);

private:
    ByteSource* source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The request queue: bounded, first in first out, 16 entries.
std::pair<korvel_base::Sender<QueuedRequest>, korvel_base::Receiver<QueuedRequest>> request_queue();

namespace stdio {

inline constexpr std::string_view thread_name = "korvel-control-pipes";

struct Options {
    korvel_base::Duration request_deadline = limits::request_deadline;
    korvel_base::Duration reply_wait = limits::reply_wait;
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
};

// The line loop, the whole body of "korvel-control-pipes": one request line at a time, one reply
// line for each, in order. It stops at end of input or a read failure (writing nothing), after
// answering an over-long line, or when a reply cannot be written; then it releases the queue's
// sending side (so the application finds the queue closed) and calls `wake` once. It does not
// close the streams.
void serve_lines(BufferedInput& input, ByteSink& output, korvel_base::Sender<QueuedRequest> queue,
                 WakeCallback wake, InstanceIdentity identity, const Options& options = {});

// Hands one request to the application and waits for its answer: the reply value, or the
// failure "Control queue is full or closed" (queue full or receiver gone) or "Unknown outcome:
// response deadline elapsed; inspect state, do not replay" (no answer in time, or the entry
// dropped unanswered). An answer sent after the wait ended is discarded.
std::expected<korvel_base::json::Value, std::string> submit(Request request,
                                                            korvel_base::Sender<QueuedRequest>& queue,
                                                            const WakeCallback& wake, const Options& options = {});

// The endpoint's own error reply: code "transport", the message as detail, the fixed hint,
// `instance` the identity and `revision` null.
korvel_base::json::Value reply_error(std::string_view identity, std::string_view message);

// A started endpoint: the application's side of the request queue and the endpoint thread.
struct Running {
    korvel_base::Receiver<QueuedRequest> requests;
    korvel_base::JoinHandle<void> thread;
};

// Creates the request queue and starts "korvel-control-pipes" through `spawner`, running
// serve_lines over `input` (read through an 8 KiB buffer) and `output`. The thread owns the
// queue's sending side and everything it is given. When the thread cannot be started, the
// system's error comes back and nothing runs.
korvel_base::IoResult<Running> start(korvel_base::Spawner& spawner, std::unique_ptr<ByteSource> input,
                                     std::unique_ptr<ByteSink> output, WakeCallback wake,
                                     InstanceIdentity identity, Options options = {});

}  // namespace stdio

namespace local {

// The live local endpoint for "--control-socket" and the window's agent switch: the request
// queue's receiving side and the endpoint's thread. This build offers agents the headless
// session only: it always fails ("Live local control is unavailable in this build"; a Windows
// build says "on Windows"), creates no socket or pipe, and releases the callback and identity.
std::expected<stdio::Running, std::string> bind(std::string_view path, WakeCallback wake, InstanceIdentity identity);

}  // namespace local

}  // namespace endpoint
}  // namespace korvel_control
