/*
 * Decodes one attribute value from a legacy archive's cursor, chosen by a type byte that the
 * caller has already consumed. Scalars are read directly in read_attribute; an array goes to
 * read_array, which reads a type byte per element and calls read_attribute again one level deeper.
 * The depth test at the top of read_attribute bounds that recursion, and the first error ends the
 * whole read.
 */
#include "korvel_skp/decode/legacy/archive/attributes.hpp"

#include <algorithm>
#include <bit>

#include "korvel_base/result.hpp"

namespace korvel_skp::decode::legacy::archive::attributes {

namespace {

DecodeError runtime(std::string_view text) { return DecodeError::fixed(DecodeErrorKind::Runtime, text); }
DecodeError truncated() { return DecodeError::fixed(DecodeErrorKind::OutOfRange, texts::truncated); }

AttributeValue of(auto value) { return AttributeValue{std::move(value)}; }

DecodeResult<AttributeValue> read_array(LegacyCursor& cursor, std::uint32_t depth) {
    const std::uint64_t count = TRY(cursor.read_u32());
    if (count > limits::array_elements) return std::unexpected(runtime("attr array too large"));
    // Every element needs at least its type byte.
    if (count > cursor.remaining()) return std::unexpected(truncated());
    AttributeArray elements;
    // The reservation has a cap of its own, so a large accepted count does not claim its memory up
    // front; the vector still grows past the cap as elements arrive.
    elements.reserve(static_cast<std::size_t>(std::min(count, limits::array_reserve)));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (cursor.remaining() < 1) return std::unexpected(truncated());
        const std::uint8_t code = TRY(cursor.read_u8());
        elements.push_back(TRY(read_attribute(cursor, code, depth + 1)));
    }
    return of(std::move(elements));
}

}  // namespace

DecodeResult<AttributeValue> read_attribute(LegacyCursor& cursor, std::uint8_t type_code, std::uint32_t depth) {
    if (depth > limits::depth) return std::unexpected(runtime("legacy attribute nesting exceeds maximum depth"));
    switch (type_code) {
    case 0:
        return of(attribute::Empty{});
    case 4: {
        if (cursor.remaining() < 4) return std::unexpected(truncated());
        const auto raw = TRY(cursor.read_u32());
        // The word is taken as signed before it is widened, so 0xFFFFFFFF becomes -1 and not
        // 4294967295.
        return of(std::int64_t{static_cast<std::int32_t>(raw)});
    }
    case 6:
        return of(std::bit_cast<double>(TRY(cursor.read_u64())));
    case 7: {
        const std::uint8_t byte = TRY(cursor.read_u8());
        return of(byte != 0);
    }
    case 9:
        return of(attribute::Unsigned32{TRY(cursor.read_u32())});
    case 10:
        return of(TRY(cursor.read_string()));
    case 11:
        return read_array(cursor, depth);
    case 12:
        return of(attribute::Raw64{TRY(cursor.read_u64())});
    case 17:
        return of(attribute::Point{as_point(TRY(cursor.read_triple()))});
    case 18:
        return of(attribute::Vector{as_point(TRY(cursor.read_triple()))});
    default:
        return std::unexpected(runtime("unknown legacy attribute type"));
    }
}

}  // namespace korvel_skp::decode::legacy::archive::attributes
