/*
 * Recognises a SketchUp model from its opening bytes and reads its version. Two marked UTF-16
 * strings are read in turn, the second from where the first ended: the fixed model name, then a
 * version in braces. The major number, or a tag right after the version, decides `is_vff`. The
 * probe runs the same parse over a bounded prefix and reports a parse failure as `NotSketchUp`.
 */
#include "korvel_skp/header.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_base/utf16.hpp"
#include "korvel_skp/geometry.hpp"

namespace korvel_skp::header {

namespace {

constexpr std::uint8_t marker[3] = {0xFF, 0xFE, 0xFF};
constexpr std::string_view model_name = "SketchUp Model";

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::expected<std::pair<std::string, std::span<const std::uint8_t>>, HeaderError> read_unicode_string(
    std::span<const std::uint8_t> bytes) {
    if (!starts_with(bytes, marker)) return std::unexpected("missing Unicode string marker");
    if (bytes.size() == 3) return std::unexpected("truncated string length");
    // Counts UTF-16 code units, not bytes: the model name's 14 units take 28 bytes after this
    // 4-byte head.
    const std::size_t units = bytes[3];
    if (units > limits::string_units) return std::unexpected("string is too long");
    const auto rest = bytes.subspan(4);
    if (rest.size() < 2 * units) return std::unexpected("truncated string");
    auto code_units = korvel_base::utf16::from_le_bytes(rest.first(2 * units));
    if (!code_units) return std::unexpected("invalid UTF-16 text");
    auto text = korvel_base::utf16::to_utf8(*code_units);
    if (!text) return std::unexpected("invalid UTF-16 text");
    return std::pair{std::move(*text), rest.subspan(2 * units)};
}

std::expected<std::uint32_t, HeaderError> parse_major_version(std::string_view text) {
    // One plus sign is dropped, so "+21" gives 21, while "+" and "++21" fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::unexpected("version has no leading number");
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected("version has no leading number");
        // Stops at the first overflow: "4294967296" fails when its last digit is added.
        if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, unsigned(c - '0'), &value))
            return std::unexpected("version has no leading number");
    }
    return value;
}

std::expected<SkpHeader, HeaderError> read_header(std::span<const std::uint8_t> bytes) {
    auto [name, after_name] = TRY(read_unicode_string(bytes));
    if (name != model_name) return std::unexpected("model name differs");
    auto [version, rest] = TRY(read_unicode_string(after_name));
    // "{}" passes here and fails later, as an empty number.
    if (version.size() < 2 || version.front() != '{' || version.back() != '}')
        return std::unexpected("version is not braced");
    std::string inner = version.substr(1, version.size() - 2);
    // "{21.0.1}" gives "21"; without a dot the whole text is taken. This views `inner`, so it must
    // be parsed before `inner` is moved.
    const std::string_view leading = std::string_view(inner).substr(0, inner.find('.'));
    const std::uint32_t major = TRY(parse_major_version(leading));
    const bool marked = rest.size() >= 3 && rest[0] == 'V' && rest[1] == 'F' && rest[2] == 'F';
    SkpHeader header;
    header.version = std::move(inner);
    header.major = major;
    header.is_vff = major >= 21 || marked;
    header.vff_marker = marked;
    header.data = bytes;
    header.length = bytes.size();
    // The offset where the version string ends; the tag is not counted.
    header.header_length = bytes.size() - rest.size();
    return header;
}

std::expected<SkpHeader, SkpFailure> probe_file_header(const SkpSource& source) {
    const auto prefix = TRY(geometry::read_source_prefix(source, limits::probe_bytes));
    auto parsed = read_header(prefix);
    if (!parsed) return std::unexpected(SkpFailure{SkpFailureKind::NotSketchUp, std::string(texts::not_sketchup) + std::string(parsed.error())});
    // The span views the prefix read here, so it is dropped; `length` still counts that prefix.
    parsed->data = {};
    return std::move(*parsed);
}

}  // namespace korvel_skp::header
