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

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "korvel_base/json_write.hpp"
#include "korvel_control/command.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != "--decode") {
        write_line(STDERR_FILENO, "usage: control-probe --decode < line");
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
