/*
 * Builds a key in three steps: the system resolves the path, the result is decoded into UTF-16
 * units, and those are written out as bytes and measured against the limit.
 */
#include "platform/source_key.hpp"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "korvel_base/io.hpp"
#include "korvel_base/utf16.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/paths.hpp"

namespace platform {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

std::u16string escaped_units(std::string_view bytes) {
    std::u16string units;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (auto ch = korvel_base::utf8::decode_one(bytes.substr(at))) {
            std::string one;
            korvel_base::utf8::append(one, ch->value);
            units += korvel_base::utf16::from_utf8(one);
            at += ch->length;
        } else {
            // Consumes a single byte, so decoding resumes at the very next one: a stray 0xFF
            // becomes the unit 0xDCFF and the valid text after it is kept.
            units += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at]));
            ++at;
        }
    }
    return units;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Failure> source_key(std::string_view path) {
    const std::string given(path);
    // Given a null buffer, realpath allocates the result with malloc, hence the free deleter; a
    // path that does not resolve gives null.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(given.c_str(), nullptr), &std::free);
    if (!canonical) {
        auto failure = korvel_app::failure::source_unavailable_from_io(korvel_base::IoError::last_os_error().text());
        failure.context = display_name(path);
        return std::unexpected(std::move(failure));
    }
    auto bytes = korvel_base::utf16::to_le_bytes(escaped_units(canonical.get()));
    // The limit counts bytes after conversion, two per unit, so an ASCII path may have at most
    // 2048 characters.
    if (bytes.size() > limits::source_key_bytes)
        return std::unexpected(Failure::with_context(UserFailure::LimitTooLarge, display_name(path),
                                                     "source path exceeds 4096 bytes"));
    return bytes;
}

}  // namespace platform
