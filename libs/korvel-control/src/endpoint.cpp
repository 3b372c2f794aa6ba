#include "korvel_control/endpoint.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "korvel_base/bytes.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_control/reply.hpp"

namespace korvel_control::endpoint {

using korvel_base::IoResult;
using korvel_base::json::Value;

namespace {

constexpr std::string_view trace_target = "korvel::control::endpoint";

constexpr std::string_view overlong_text = "Request exceeds 64 KiB";
constexpr std::string_view invalid_prefix = "Invalid control request: ";
constexpr std::string_view queue_text = "Control queue is full or closed";
constexpr std::string_view unknown_outcome_text =
    "Unknown outcome: response deadline elapsed; inspect state, do not replay";
#ifdef _WIN32
constexpr std::string_view live_text = "Live local control is unavailable on Windows";
#else
constexpr std::string_view live_text = "Live local control is unavailable in this build";
#endif

// A reply buffer grown past this by one large reply is let go after it, so that a cut-out or an
// export listing does not stay allocated for the rest of the session.
constexpr std::size_t kept_reply_buffer_bytes = std::size_t{1} << 20;

bool kept_text(const korvel_base::json::Member& member) {
    const auto* written = member.value.if_written();
    return written && written->text;
}

// Serialises the reply with its line feed into `line`, the endpoint's one reused buffer, and
// hands it over in one write. A member of the reply that is already text (a kept snapshot, the
// capabilities) is not copied into the buffer: the line goes out as the buffer's pieces around
// those texts, which are the same bytes.
IoResult<void> write_reply(ByteSink& output, const Value& reply, std::string& line) {
    line.clear();
    const auto* object = reply.if_object();
    if (!object || !object->is_sorted() || std::none_of(object->begin(), object->end(), kept_text)) {
        korvel_base::json::write(line, reply);
        line.push_back('\n');
        auto written = output.write(korvel_base::bytes::of_text(line));
        if (line.capacity() > kept_reply_buffer_bytes) std::string().swap(line);
        TRY(std::move(written));
        return output.flush();
    }
    // Where each text goes in the buffer, and the text; a reply has one (its result).
    constexpr std::size_t most = 4;
    std::pair<std::size_t, const std::string*> texts[most];
    std::size_t count = 0;
    korvel_base::json::Writer writer(line);
    writer.begin_object();
    for (const auto& member : *object) {
        writer.key(member.key);
        if (count < most && kept_text(member)) {
            texts[count++] = {line.size(), member.value.if_written()->text.get()};
            writer.raw({});
        } else {
            writer.value(member.value);
        }
    }
    writer.end_object();
    line.push_back('\n');
    std::span<const std::uint8_t> parts[2 * most + 1];
    std::size_t used = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        parts[used++] = korvel_base::bytes::of_text(std::string_view(line).substr(from, texts[i].first - from));
        parts[used++] = korvel_base::bytes::of_text(*texts[i].second);
        from = texts[i].first;
    }
    parts[used++] = korvel_base::bytes::of_text(std::string_view(line).substr(from));
    TRY(output.write_parts(std::span<const std::span<const std::uint8_t>>(parts, used)));
    return output.flush();
}

// The reply to one line that fits the limit.
Value answer_line(std::string_view line, korvel_base::Sender<QueuedRequest>& queue, const WakeCallback& wake,
                  const InstanceIdentity& identity, const stdio::Options& options) {
    auto request = decode_request(line, limits::nesting_levels);
    if (!request) {
        std::string message(invalid_prefix);
        message += request.error().text();
        return stdio::reply_error(identity, message);
    }
    auto answer = stdio::submit(std::move(*request), queue, wake, options);
    if (!answer) return stdio::reply_error(identity, answer.error());
    return std::move(*answer);
}

}  // namespace

IoResult<std::size_t> FdSource::read(std::span<std::uint8_t> into) { return korvel_base::read_some(fd_, into); }

IoResult<void> FdSink::write(std::span<const std::uint8_t> bytes) { return korvel_base::write_all(fd_, bytes); }

IoResult<void> FdSink::write_parts(std::span<const std::span<const std::uint8_t>> parts) {
    return korvel_base::write_all_parts(fd_, parts);
}

IoResult<void> ByteSink::write_parts(std::span<const std::span<const std::uint8_t>> parts) {
    std::vector<std::uint8_t> line;
    for (const auto& part : parts) line.insert(line.end(), part.begin(), part.end());
    return write(line);
}

BufferedInput::BufferedInput(ByteSource& source, std::size_t capacity)
    : source_(&source), buffer_(std::max<std::size_t>(capacity, 1)) {}

IoResult<std::string> BufferedInput::read_line(std::size_t max_bytes) {
    std::string line;
    while (line.size() < max_bytes) {
        if (start_ == end_) {
            const std::size_t got = TRY(source_->read(buffer_));
            if (got == 0) break;
            start_ = 0;
            end_ = got;
        }
        const std::size_t take = std::min(end_ - start_, max_bytes - line.size());
        const auto* begin = buffer_.data() + start_;
        const void* feed = std::memchr(begin, '\n', take);
        const std::size_t used = feed ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - begin) + 1 : take;
        line.append(reinterpret_cast<const char*>(begin), used);
        start_ += used;
        if (feed) break;
    }
    return line;
}

std::pair<korvel_base::Sender<QueuedRequest>, korvel_base::Receiver<QueuedRequest>> request_queue() {
    return korvel_base::Channel<QueuedRequest>::bounded(limits::queue_capacity);
}

namespace stdio {

Value reply_error(std::string_view identity, std::string_view message) {
    return reply::send(reply::make(identity, std::nullopt, reply::endpoint_error(ControlErrorCode::Transport, message)));
}

std::expected<Value, std::string> submit(Request request, korvel_base::Sender<QueuedRequest>& queue,
                                         const WakeCallback& wake, const Options& options) {
    const korvel_base::Clock& clock = *options.clock;
    auto [reply_tx, reply_rx] = korvel_base::Channel<Value>::oneshot();
    const korvel_base::Instant deadline = clock.now() + options.request_deadline;
    if (!queue.try_send(QueuedRequest{std::move(request), std::move(reply_tx), deadline}))
        return std::unexpected(std::string(queue_text));
    if (wake) wake();
    // Instants saturate, so a wait too long to represent becomes a wait without a limit. The
    // receiving side goes away on return: an answer sent later fails at its sender and is dropped.
    auto answer = korvel_base::recv_until_after_spin(reply_rx, limits::reply_spin, clock.now() + options.reply_wait, clock);
    if (!answer) return std::unexpected(std::string(unknown_outcome_text));
    return std::move(*answer);
}

void serve_lines(BufferedInput& input, ByteSink& output, korvel_base::Sender<QueuedRequest> queue, WakeCallback wake,
                 InstanceIdentity identity, const Options& options) {
    std::string stopped = "end of input";
    std::string reply_line;
    reply_line.reserve(limits::reply_buffer_bytes);
    try {
        for (;;) {
            auto line = input.read_line(limits::line_read_bytes);
            if (!line) {
                stopped = "read failed: " + line.error().text();
                break;
            }
            if (line->empty()) break;
            // The rest of an over-long line is never read: the loop ends after answering it.
            const bool overlong = line->size() > limits::request_line_bytes;
            Value reply = overlong ? reply_error(identity, overlong_text)
                                   : answer_line(*line, queue, wake, identity, options);
            *line = std::string();
            if (auto written = write_reply(output, reply, reply_line); !written) {
                stopped = "reply not written: " + written.error().text();
                break;
            }
            if (overlong) {
                stopped = "over-long request line";
                break;
            }
        }
    } catch (const std::exception& fault) {
        // Nothing may leave the endpoint's thread; a fault ends the loop like a failed stream.
        stopped = std::string("stopped unexpectedly: ") + fault.what();
    } catch (...) {
        stopped = "stopped unexpectedly";
    }
    // The sending side goes first, so that the frame the wake-up brings finds the queue closed.
    { auto closing = std::move(queue); }
    korvel_base::trace::debug(trace_target, "control endpoint stopped", {{"reason", stopped}});
    if (wake) {
        try {
            wake();
        } catch (...) {
        }
    }
}

IoResult<Running> start(korvel_base::Spawner& spawner, std::unique_ptr<ByteSource> input,
                        std::unique_ptr<ByteSink> output, WakeCallback wake, InstanceIdentity identity,
                        Options options) {
    auto [tx, rx] = request_queue();
    auto thread = korvel_base::spawn(
        spawner, std::string(thread_name),
        [input = std::move(input), output = std::move(output), tx = std::move(tx), wake = std::move(wake),
         identity = std::move(identity), options = std::move(options)]() mutable {
            BufferedInput buffered(*input);
            serve_lines(buffered, *output, std::move(tx), std::move(wake), std::move(identity), options);
        });
    if (!thread) return std::unexpected(std::move(thread).error());
    return Running{std::move(rx), std::move(*thread)};
}

}  // namespace stdio

namespace local {

std::expected<stdio::Running, std::string> bind(std::string_view, WakeCallback wake, InstanceIdentity identity) {
    { auto released = std::move(wake); }
    { auto released = std::move(identity); }
    return std::unexpected(std::string(live_text));
}

}  // namespace local

}  // namespace korvel_control::endpoint
