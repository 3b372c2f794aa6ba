/*
 * Encodes qlz blocks, either from items chosen one by one or by compressing data. A Payload
 * collects literals and matches behind control words and counts the decoded length, and block puts
 * a header in front. compress joins the two with a greedy match search. BlockOptions can override
 * header fields, so a block may carry values that differ from its contents.
 */
#include "korvel_testkit/qlz_writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korvel_testkit::qlz {

namespace {

constexpr std::uint32_t max_distance = 131071;
constexpr std::uint32_t max_length = 258;
constexpr std::size_t items_per_control_word = 31;

void require(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("qlz writer: ") + what);
}

// Tries the forms from cheapest to dearest, so the order matters. Length 3 takes one byte at
// distance 50, two at 5000 and three at 20000. Values that fit no form fall through to FourByte,
// where encode_token rejects them.
Token shortest(std::uint32_t distance, std::uint32_t length) {
    if (length == 3 && distance < 64) return Token::OneByte;
    if (length >= 3 && length <= 18 && distance < 1024) return Token::TwoByteShort;
    if (length == 3 && distance < 16384) return Token::TwoByteFixed;
    if (length >= 3 && length <= 33 && distance <= max_distance) return Token::ThreeByte;
    return Token::FourByte;
}

struct Encoded {
    std::uint64_t value = 0;
    int bytes = 0;
};

// The low bits of the value tell the forms apart, with length and distance packed above them. A
// short token for distance 100 and length 5 is 100 << 6 | 2 << 2 | 2 = 6410.
Encoded encode_token(std::uint32_t distance, std::uint32_t length, Token token) {
    switch (token) {
    case Token::OneByte:
        require(distance < 64 && length == 3, "one-byte token holds distance < 64, length 3");
        return {distance << 2, 1};
    case Token::TwoByteFixed:
        require(distance < 16384 && length == 3, "two-byte fixed token holds distance < 16384, length 3");
        return {distance << 2 | 1, 2};
    case Token::TwoByteShort:
        require(distance < 1024 && length >= 3 && length <= 18,
                "two-byte short token holds distance < 1024, length 3 to 18");
        return {distance << 6 | (length - 3) << 2 | 2, 2};
    case Token::ThreeByte:
        // A zero length field would read as the four-byte form, so the length starts at 3.
        require(distance <= max_distance && length >= 3 && length <= 33,
                "three-byte token holds distance <= 131071, length 3 to 33");
        return {distance << 7 | (length - 2) << 2 | 3, 3};
    case Token::FourByte:
        require(distance <= max_distance && length >= 3 && length <= max_length,
                "four-byte token holds distance <= 131071, length 3 to 258");
        // The length starts at bit 7, leaving bits 2 to 6 zero; that is the zero field which the
        // three-byte form avoids.
        return {std::uint64_t{distance} << 15 | (length - 3) << 7 | 3, 4};
    case Token::Auto: break;
    }
    throw std::invalid_argument("qlz writer: no token form chosen");
}

Bytes block(std::uint8_t natural_flags, std::span<const std::uint8_t> payload, std::uint64_t decoded_len,
            const BlockOptions& options) {
    bool long_header;
    switch (options.header) {
    case HeaderForm::Short: long_header = false; break;
    case HeaderForm::Long: long_header = true; break;
    // The stored length includes the header: a payload of 252 bytes gives 255 and still fits the
    // short form, 253 needs the long one.
    default: long_header = payload.size() + 3 > 255 || decoded_len > 255; break;
    }
    const std::size_t header_len = long_header ? 9 : 3;
    // Overrides replace only the written values; the field widths still follow the header form
    // chosen above.
    const std::uint64_t stored = options.stored_len.value_or(header_len + payload.size());
    const std::uint64_t decoded = options.decoded_len.value_or(decoded_len);
    const std::uint64_t field_max = long_header ? 0xFFFFFFFFu : 0xFFu;
    require(stored <= field_max && decoded <= field_max, "a length does not fit its header field");

    std::uint8_t flags = natural_flags;
    if (long_header) flags |= 0x02;
    Bytes out;
    out.push_back(options.flags.value_or(flags));
    put_le(out, stored, long_header ? 4 : 1);
    put_le(out, decoded, long_header ? 4 : 1);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace

void Payload::begin_item(bool is_match) {
    // Each group of 31 items is preceded by a control word, written with only its top bit set and
    // filled in as the items arrive. Its place is kept as an offset, which stays valid when the
    // vector grows.
    if (items_ % items_per_control_word == 0) {
        control_at_ = encoded_.size();
        put_le(encoded_, 0x80000000u, 4);
    }
    // Item 40 is number 9 in its group, so it sets bit 1 of byte 1. This relies on the word being
    // stored low byte first; the highest item bit is 30, so the top bit is never touched.
    if (is_match) encoded_[control_at_ + (items_ % items_per_control_word) / 8] |=
        static_cast<std::uint8_t>(1u << (items_ % items_per_control_word % 8));
    ++items_;
}

Payload& Payload::literal(std::uint8_t byte) {
    begin_item(false);
    encoded_.push_back(byte);
    ++decoded_len_;
    return *this;
}

Payload& Payload::literals(std::span<const std::uint8_t> bytes) {
    for (auto b : bytes) literal(b);
    return *this;
}

Payload& Payload::literals(std::string_view text) {
    for (char c : text) literal(static_cast<std::uint8_t>(c));
    return *this;
}

Payload& Payload::match(std::uint32_t distance, std::uint32_t length, Token token) {
    if (token == Token::Auto) token = shortest(distance, length);
    // Encoding comes before begin_item so that a rejected match throws with the payload unchanged.
    const Encoded encoded = encode_token(distance, length, token);
    begin_item(true);
    put_le(encoded_, encoded.value, encoded.bytes);
    decoded_len_ += length;
    return *this;
}

// Kept apart from the items, so these bytes come last even if more items are added later, and they
// do not count towards the decoded length.
Payload& Payload::trailing(std::span<const std::uint8_t> bytes) {
    trailing_.insert(trailing_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes Payload::bytes() const {
    Bytes out = encoded_;
    out.insert(out.end(), trailing_.begin(), trailing_.end());
    return out;
}

Bytes stored_block(std::span<const std::uint8_t> data, const BlockOptions& options) {
    return block(0x4C, data, data.size(), options);
}

Bytes compressed_block(const Payload& payload, const BlockOptions& options) {
    return block(0x4D, payload.bytes(), payload.decoded_len(), options);
}

Payload compress_items(std::span<const std::uint8_t> data) {
    constexpr int hash_bits = 16;
    // The latest position seen for each hash of three bytes, or -1 for none.
    std::vector<std::int64_t> last(std::size_t{1} << hash_bits, -1);
    auto hash = [&](std::size_t i) {
        const std::uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
        return (v * 2654435761u) >> (32 - hash_bits);
    };
    Payload payload;
    std::size_t i = 0;
    while (i < data.size()) {
        std::uint32_t length = 0;
        std::size_t distance = 0;
        // The hash reads three bytes, so the last two positions can only become literals or the
        // tail of a match.
        if (i + 3 <= data.size()) {
            const auto h = hash(i);
            const std::int64_t candidate = last[h];
            last[h] = static_cast<std::int64_t>(i);
            if (candidate >= 0 && i - static_cast<std::size_t>(candidate) <= max_distance) {
                distance = i - static_cast<std::size_t>(candidate);
                const std::size_t room = std::min<std::size_t>(max_length, data.size() - i);
                while (length < room && data[i + length] == data[i + length - distance]) ++length;
            }
        }
        if (length >= 3) {
            payload.match(static_cast<std::uint32_t>(distance), length);
            // Later positions inside the match become candidates too, for better matches ahead.
            for (std::size_t j = i + 1; j < i + length && j + 3 <= data.size(); ++j)
                last[hash(j)] = static_cast<std::int64_t>(j);
            i += length;
        } else {
            payload.literal(data[i]);
            ++i;
        }
    }
    return payload;
}

Bytes compress(std::span<const std::uint8_t> data, const BlockOptions& options) {
    require(!data.empty(), "a block cannot be empty");
    return compressed_block(compress_items(data), options);
}

}  // namespace korvel_testkit::qlz
