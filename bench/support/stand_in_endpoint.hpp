#pragma once
// What the endpoint benchmarks share: pipes, reading a reply line, and the standard-stream
// endpoint over pipes in this process with a stand-in dispatcher thread that answers every
// request at once with its operation's name.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "korvel_base/io.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"

namespace bench_endpoint {

struct Pipe {
    korvel_base::UniqueFd read, write;
};
inline Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    return {korvel_base::UniqueFd(fds[0]), korvel_base::UniqueFd(fds[1])};
}

// Reads one line (up to its line feed) from `fd`, keeping what follows in `pending`.
inline bool read_line(int fd, std::string& pending, std::string& line) {
    std::uint8_t buffer[4096];
    for (;;) {
        if (auto feed = pending.find('\n'); feed != std::string::npos) {
            line.assign(pending, 0, feed + 1);
            pending.erase(0, feed + 1);
            return true;
        }
        auto n = korvel_base::read_some(fd, buffer);
        if (!n || *n == 0) return false;
        pending.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

// The endpoint reading requests from one pipe and writing replies to another; the stand-in
// answers each with revision `revision`. stop() (or the end of the object) ends the input, which
// stops the endpoint and closes the queue, and joins both threads.
class StandIn {
public:
    explicit StandIn(std::uint64_t revision) {
        std::signal(SIGPIPE, SIG_IGN);
        namespace endpoint = korvel_control::endpoint;
        auto started = endpoint::stdio::start(*korvel_base::system_spawner(), std::make_unique<endpoint::FdSource>(in_.read.get()),
                                              std::make_unique<endpoint::FdSink>(out_.write.get()), nullptr, "1-1");
        if (!started) std::abort();
        running_.emplace(std::move(*started));
        dispatcher_ = std::thread([revision, requests = std::move(running_->requests)]() mutable {
            while (auto entry = requests.recv()) {
                korvel_control::Reply reply = korvel_control::reply::make("1-1", revision, std::nullopt);
                korvel_base::json::Object result;
                result["op"] = entry->request.command.op();
                reply.result = korvel_base::json::Value(std::move(result));
                (void)std::move(entry->reply).send(korvel_control::reply::send(std::move(reply)));
            }
        });
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() { stop(); }

    int requests() const { return in_.write.get(); }
    int replies() const { return out_.read.get(); }
    void stop() {
        if (!running_) return;
        in_.write.reset();
        (void)running_->thread.join();
        dispatcher_.join();
        running_.reset();
    }

private:
    Pipe in_ = make_pipe(), out_ = make_pipe();
    std::optional<korvel_control::endpoint::stdio::Running> running_;
    std::thread dispatcher_;
};

}  // namespace bench_endpoint
