/*
 * Converts between the 36-character hyphenated form of a GUID and its bytes, which are filled in
 * the order the digits are written, with no swapping within groups.
 */
#include "korvel_vuve/guid.hpp"

#include "korvel_base/hex.hpp"
#include "korvel_vuve/error.hpp"

namespace korvel_vuve {

namespace {

constexpr bool is_separator_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }


}  // namespace

std::expected<Guid, std::string> Guid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::unexpected("invalid GUID " + quote_text(text) + ": need 8-4-4-4-12 hexadecimal form");
    Guid guid;
    // Counts hexadecimal digits only: 36 characters less 4 separators leave 32, so digit / 2 stays
    // within 0 to 15.
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_separator_position(i)) {
            if (text[i] != '-') return std::unexpected("invalid GUID separator in " + quote_text(text));
            continue;
        }
        const int value = korvel_base::hex::digit_value(text[i]);
        if (value < 0) return std::unexpected("invalid GUID digit in " + quote_text(text));
        auto& byte = guid.bytes[digit / 2];
        // The even digit sets the high half and the odd one is merged in: "3f" gives 0x30, then
        // 0x3f.
        byte = static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : byte | value);
        ++digit;
    }
    return guid;
}

std::string Guid::text() const { return korvel_base::hex::identity_text(bytes); }

bool Guid::is_nil() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

}  // namespace korvel_vuve
