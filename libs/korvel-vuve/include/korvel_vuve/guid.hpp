#pragma once
// The 16-byte identity of a published item (element, drawing, view point, model).

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvel_vuve {

struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    // Reads the 36-character text form: 32 hexadecimal digits of either case in groups of
    // 8-4-4-4-12 with "-" between them; the bytes follow the digits from left to right. The
    // failure is a message text that quotes the refused text.
    static std::expected<Guid, std::string> parse(std::string_view text);

    // The text form with lower-case digits.
    std::string text() const;

    bool is_nil() const;

    auto operator<=>(const Guid&) const = default;
    bool operator==(const Guid&) const = default;
};

}  // namespace korvel_vuve
