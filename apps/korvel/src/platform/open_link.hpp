#pragma once
// Handing web links, and the documents that ship beside the program, to the desktop. Only plain
// web links are ever passed on; the launcher gets the link as its one argument, never through a
// shell, and a small thread waits for it so that it does not stay a zombie.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_base/thread.hpp"

namespace platform::open_link {

inline constexpr std::string_view thread_name = "web-link";
inline constexpr std::string_view refused_text = "Only web links can be opened";
inline constexpr std::string_view cannot_open_text = "Cannot open the link: ";

namespace limits {
inline constexpr std::size_t link_bytes = 2048;
}

// The text when it is an acceptable web link: "http://" or "https://" in any ASCII case (the
// first 8 bytes ending on a character boundary), at most 2048 bytes, something other than "/"
// right after the first "://", well-formed UTF-8 with no white space and no control character.
std::optional<std::string_view> check(std::string_view text);

// A program and its single argument.
struct Command {
    std::string program;
    std::string argument;
};

// Starts the command with its standard streams on /dev/null and a "web-link" thread that waits for
// it. Fails with "Cannot open the link: " and the system's text when it cannot be started. When
// the waiting thread cannot be started the program runs on and this is no failure: the child is
// reaped later instead.
std::expected<void, std::string> spawn(const Command& command,
                                       korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// Opens a web link with the desktop's launcher; any other text fails with "Only web links can be
// opened" and nothing is started.
std::expected<void, std::string> open(std::string_view text,
                                      korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace platform::open_link
