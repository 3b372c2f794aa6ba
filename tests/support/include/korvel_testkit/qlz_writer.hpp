#pragma once
// A QuickLZ level-3 block writer for test fixtures: stored blocks, compressed payloads built item
// by item (every token form, any distance the form can hold, trailing bytes), and a small greedy
// compressor. It is written from the block format alone and shares no code with the decoder.
// Misuse (a value a field cannot hold) throws std::invalid_argument.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::qlz {

// The encoding of a match token, named by its size and the low bits of its first byte.
enum class Token : std::uint8_t {
    Auto,          // the shortest form that holds the match
    OneByte,       // b & 3 = 0: distance 0 to 63, length 3
    TwoByteFixed,  // b & 3 = 1: distance 0 to 16,383, length 3
    TwoByteShort,  // b & 3 = 2: distance 0 to 1,023, length 3 to 18
    ThreeByte,     // b & 3 = 3: distance 0 to 131,071, length 3 to 33
    FourByte,      // b & 0x7F = 3: distance 0 to 131,071, length 3 to 258
};

// The items of a compressed payload: literals and match tokens, grouped under control words of
// 31 items each, then any trailing bytes.
class Payload {
public:
    Payload& literal(std::uint8_t byte);
    Payload& literals(std::span<const std::uint8_t> bytes);
    Payload& literals(std::string_view text);
    // A match is written as given, even one that points before the output or past its end.
    Payload& match(std::uint32_t distance, std::uint32_t length, Token token = Token::Auto);
    // Bytes after the last item, which the decoder must skip or refuse.
    Payload& trailing(std::span<const std::uint8_t> bytes);

    // The payload bytes: control words, literals, tokens, trailing bytes.
    Bytes bytes() const;
    // The output length the items produce (literals plus match lengths).
    std::uint64_t decoded_len() const { return decoded_len_; }
    std::size_t item_count() const { return items_; }

private:
    void begin_item(bool is_match);

    Bytes encoded_;              // control words with the items they steer
    std::size_t control_at_ = 0; // offset of the current control word in encoded_
    std::size_t items_ = 0;
    Bytes trailing_;
    std::uint64_t decoded_len_ = 0;
};

enum class HeaderForm : std::uint8_t {
    Auto,   // the 3-byte header when both lengths fit in a byte, else the 9-byte one
    Short,  // 3 bytes: flag, u8 stored length, u8 decoded length
    Long,   // 9 bytes: flag, u32 stored length, u32 decoded length
};

struct BlockOptions {
    HeaderForm header = HeaderForm::Auto;
    std::optional<std::uint8_t> flags;        // written instead of the natural 0x4C-based flag
    std::optional<std::uint32_t> stored_len;  // written instead of the block's real length
    std::optional<std::uint32_t> decoded_len; // written instead of the real decoded length
};

// A block whose payload is `data` as it is (flag bit 0 clear).
Bytes stored_block(std::span<const std::uint8_t> data, const BlockOptions& options = {});
// A block with a compressed payload (flag bit 0 set).
Bytes compressed_block(const Payload& payload, const BlockOptions& options = {});

// Greedy level-3 compression of `data` into items (hash of the next 3 bytes, the nearest earlier
// occurrence within 131,071 bytes, matches of 3 to 258 bytes, the shortest token form).
Payload compress_items(std::span<const std::uint8_t> data);
// compressed_block(compress_items(data)); `data` must not be empty.
Bytes compress(std::span<const std::uint8_t> data, const BlockOptions& options = {});

}  // namespace korvel_testkit::qlz
