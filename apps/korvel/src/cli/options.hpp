#pragma once
// The parsed command line of tavlix.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cli {

enum class Action : std::uint8_t { Run, Help, Version };
enum class OccurrenceKind : std::uint8_t { Model, Sheet };

struct Occurrence {
    OccurrenceKind kind;
    std::uint64_t index;  // zero-based publishing index
    bool operator==(const Occurrence&) const = default;
};

struct Options {
    std::optional<Occurrence> occurrence;
    std::optional<std::string> project_file;    // as the system gave it, bytes unchanged
    std::optional<std::string> control_socket;  // verbatim
    bool unlit = false;
    bool json_events = false;
    bool list = false;
    bool agent_stdio = false;
    bool agent_access = false;
    Action action = Action::Run;
    bool operator==(const Options&) const = default;
};

// The eleven lines of the usage text, 654 bytes without a final line feed.
extern const std::string_view usage_text;

// Parses the arguments after the program path and checks their combination; a failure is the
// usage error's message.
std::expected<Options, std::string> parse(std::span<const std::string_view> args);

}  // namespace cli
