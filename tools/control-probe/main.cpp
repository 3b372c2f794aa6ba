// control-probe --decode: reads one operation object (the `command` of a request) as one line on
// standard input and prints the decoded command in its object form with every field, or the
// refusal an agent would receive after "Invalid control request: ".
//
//     $ printf '["cutout",4,0,[0,0,640,480]]\n' | control-probe --decode
//     {"measurements":false,"occurrence":0,"op":"cutout","rect":[0,0,640,480],"session":4}
//     $ printf '{"op":"State"}\n' | control-probe --decode; echo $?
//     Invalid control request: unknown variant `State`, expected one of ... at line 1 column 13
//     1
//
// Exit codes: 0 decoded, 1 refused, 2 usage or input error.
//
// control-probe --serve [--instance ID]: serves request lines on the standard streams through the
// real endpoint, with a stand-in for the application that answers every request it is handed
// with what was decoded from it: one request line in, one reply line out, until standard input
// ends (exit 0). Replies carry ID (by default "probe") and revision 0.
//
//     $ printf '{"api":1,"command":{"op":"home"}}\n[1]\n' | control-probe --serve
//     {"api":1,"instance":"probe","result":{"agent":null,"api":1,"command":{"op":"home"},
//      "instance":null,"mutation":true,"revision":null},"revision":0}
//     {"api":1,"error":{"code":"transport","detail":"Invalid control request: invalid length 1,
//      expected struct Request with 5 elements at line 1 column 3",...},"instance":"probe",...}

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/json_write.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_control/command.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"
#include "korvel_control/request.hpp"

namespace {

// A request line is at most 64 KiB with its line feed.
constexpr std::size_t line_limit = 65536;

void write_line(int fd, std::string text) {
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads standard input up to and including the first line feed; false on a read error or a line
// over the limit.
bool read_line(std::string& line, std::string& problem) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const auto end = chunk.find('\n');
        line.append(chunk.substr(0, end == std::string_view::npos ? chunk.size() : end + 1));
        if (line.size() > line_limit) {
            problem = "Request exceeds 64 KiB";
            return false;
        }
        if (end != std::string_view::npos) return true;
    }
}

constexpr std::string_view usage =
    "usage: control-probe --decode < line\n"
    "       control-probe --serve [--instance ID]";

// The stand-in's answer: the request as it was decoded.
korvel_base::json::Value echo(const korvel_control::Request& request) {
    using korvel_base::json::Value;
    korvel_base::json::Object out;
    out["api"] = request.api;
    out["instance"] = request.instance ? Value(*request.instance) : Value();
    out["revision"] = request.revision ? Value(*request.revision) : Value();
    out["command"] = korvel_control::to_json(request.command);
    out["mutation"] = request.command.is_mutation();
    if (request.agent) {
        korvel_base::json::Object agent;
        agent["name"] = request.agent->name;
        agent["session"] = request.agent->session;
        out["agent"] = Value(std::move(agent));
    } else {
        out["agent"] = Value();
    }
    return Value(std::move(out));
}

int serve(std::string identity) {
    namespace endpoint = korvel_control::endpoint;
    std::signal(SIGPIPE, SIG_IGN);
    auto running = endpoint::stdio::start(*korvel_base::system_spawner(),
                                          std::make_unique<endpoint::FdSource>(STDIN_FILENO),
                                          std::make_unique<endpoint::FdSink>(STDOUT_FILENO), nullptr, identity);
    if (!running) {
        write_line(STDERR_FILENO, "control-probe: cannot start the endpoint: " + running.error().text());
        return 2;
    }
    // The queue closes when the endpoint stops.
    while (auto entry = running->requests.recv()) {
        korvel_control::Reply reply = korvel_control::reply::make(identity, 0, std::nullopt);
        reply.result = echo(entry->request);
        (void)std::move(entry->reply).send(korvel_control::reply::send(std::move(reply)));
    }
    if (auto joined = running->thread.join(); !joined) {
        write_line(STDERR_FILENO, "control-probe: " + joined.error().message);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    if (mode == "--serve" && (argc == 2 || (argc == 4 && std::string_view(argv[2]) == "--instance")))
        return serve(argc == 4 ? argv[3] : "probe");
    if (argc != 2 || mode != "--decode") {
        write_line(STDERR_FILENO, std::string(usage));
        return 2;
    }
    std::string line, problem;
    if (!read_line(line, problem)) {
        write_line(STDERR_FILENO, "control-probe: " + problem);
        return 2;
    }
    const auto command = korvel_control::decode_command_text(line);
    if (!command) {
        write_line(STDOUT_FILENO, "Invalid control request: " + command.error().text());
        return 1;
    }
    write_line(STDOUT_FILENO, korvel_base::json::to_text(korvel_control::to_json(*command)));
    return 0;
}
