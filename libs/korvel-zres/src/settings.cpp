/*
 * Parses the legacy settings block, which comes in two exact sizes, and keeps the words it does
 * not interpret as raw bytes or integers. The long form differs by the bytes from 104 on, so a
 * missing extension marks the short form.
 */
#include "korvel_zres/settings.hpp"

#include <algorithm>
#include <bit>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_zres {

using korvel_base::fail;
using korvel_base::bytes::le32;

namespace {

constexpr std::size_t short_form = 104;
constexpr std::size_t long_form = 200;
constexpr std::size_t values_at = 72;

}  // namespace

// The block starts at file byte 4, so this word sits at file byte 20.
std::uint32_t LegacySettings::background_code() const { return le32(block, 16); }

Result<LegacySettings> parse_settings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != short_form && bytes.size() != long_form)
        return fail(Error{ErrorKind::Unsupported, "need 104/200-byte legacy Settings.bin layout"});
    LegacySettings settings;
    for (std::size_t i = 0; i < settings.values.size(); ++i) {
        const std::uint32_t bits = le32(bytes, values_at + 4 * i);
        // Masking off the sign leaves exponent and fraction: 0x7F800000 is infinity and higher
        // values are NaN, while 0x7F7FFFFF, the largest finite float, passes. Minus infinity,
        // 0xFF800000, is caught as well.
        if ((bits & 0x7FFFFFFFu) >= 0x7F800000u) return fail(Error{ErrorKind::Malformed, "nonfinite legacy setting"});
        settings.values[i] = std::bit_cast<float>(bits);
    }
    if (bytes.size() < values_at) return fail(Error{ErrorKind::Malformed, "truncated legacy setting"});
    settings.first_word = le32(bytes, 0);
    std::copy_n(bytes.begin() + 4, settings.block.size(), settings.block.begin());
    settings.word60 = le32(bytes, 60);
    settings.word64 = le32(bytes, 64);
    settings.word68 = le32(bytes, 68);
    if (bytes.size() == long_form) {
        settings.extension.emplace();
        std::copy_n(bytes.begin() + short_form, settings.extension->size(), settings.extension->begin());
    }
    return settings;
}

}  // namespace korvel_zres
