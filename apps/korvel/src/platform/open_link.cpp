/*
 * Checks a text as a web link and starts a desktop program on it. open runs check first and passes
 * spawn a command only when a link came back, so refused text starts no process. spawn itself does
 * not look at the argument; a direct caller answers for its content.
 */
#include "platform/open_link.hpp"

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/words.hpp"

namespace platform::open_link {

namespace {

constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

bool has_web_scheme(std::string_view text) {
    if (text.size() < 8) return false;
    if (text.size() > 8 && is_utf8_continuation(text[8])) return false;
    std::string head(text.substr(0, 8));
    for (char& c : head)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return head == "https://" || head.starts_with("http://");
}

}  // namespace

std::optional<std::string_view> check(std::string_view text) {
    if (!has_web_scheme(text) || text.size() > limits::link_bytes) return std::nullopt;
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator + 3 >= text.size() || text[separator + 3] == '/')
        return std::nullopt;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto decoded = korvel_base::utf8::decode_one(rest);
        if (!decoded || is_control(decoded->value) || korvel_base::unicode::is_white_space(decoded->value))
            return std::nullopt;
        rest.remove_prefix(decoded->length);
    }
    return text;
}

std::expected<void, std::string> spawn(const Command& command, korvel_base::Spawner& spawner) {
    const std::string args[] = {command.argument};
    auto started = process::start(command.program, args);
    if (!started) return std::unexpected(std::string(cannot_open_text) + started.error().text());
    // A waiter that cannot start leaves the child to the reaper (the body, and the child in it,
    // are dropped), so the launch still stands.
    auto waiter = korvel_base::spawn(spawner, std::string(thread_name),
                                     [child = std::move(started->child)]() mutable { (void)child.wait(); });
    // Detached, so the caller never blocks until the launched program ends.
    if (waiter) waiter->detach();
    return {};
}

std::expected<void, std::string> open(std::string_view text, korvel_base::Spawner& spawner) {
    const auto link = check(text);
    if (!link) return std::unexpected(std::string(refused_text));
    return spawn(Command{std::string(words::shell_launcher), std::string(*link)}, spawner);
}

}  // namespace platform::open_link
