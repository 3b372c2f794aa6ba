/*
 * Decodes QuickLZ level 3 blocks in one call and as a stream, and checks the results, the error
 * messages and the error kinds. Blocks written as hex come first: they fix the format
 * independently of the test writer, and the writer's output is compared with them before later
 * tests rely on it to build inputs. Most blocks go through both decode and stream_decode, so the
 * two decoders are held to the same bytes. The tests share no mutable state and can run in any
 * order; generated data is repeatable because its seed is fixed.
 */
#include "korvel_qlz/qlz.hpp"

#include <gtest/gtest.h>

#include "korvel_qlz/binary.hpp"
#include "korvel_testkit/qlz_writer.hpp"
#include "output.hpp"
#include "qlz_fixtures.hpp"

namespace {

using korvel_qlz::ErrorKind;
using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace writer = korvel_testkit::qlz;
using namespace qlz_test;

// The largest value that the four-byte decoded length of a long header can hold. A length equal to
// the limit is accepted, so with this value the limit check cannot be what refuses a block.
constexpr std::uint64_t no_limit = 0xFFFFFFFFu;

// Blocks written out by hand from the block format and decoded by hand; the comment of each row
// is that decoding. They keep the writer and the decoder from agreeing on a shared mistake.
struct Pinned {
    const char* name;
    // Spaces only group the parts: flag byte, stored length, decoded length, then control words,
    // literals and tokens. Numbers are little-endian, so 02000080 is the control word 0x80000002.
    const char* hex;
    Bytes output;
};

// Bit 0 of the flag byte marks a compressed payload and bit 1 a long header, with four-byte
// lengths in place of one-byte ones. The stored length counts the header too: in "literal and
// one-byte run", 3 header bytes, 4 of control word, 1 literal and 1 token make 9. A control word
// is used from its lowest bit up, 0 for a literal and 1 for a match, and its top set bit is a
// sentinel, which leaves room for 31 items.
const Pinned pinned[] = {
    // 4C: stored, short header; stored 4 = 3 + 1 payload byte; decoded 1.
    {"stored short header", "4c 04 01 41", ascii("A")},
    // 4E: stored, long header; stored 12, decoded 3; payload "abc".
    {"stored long header", "4e 0c000000 03000000 616263", ascii("abc")},
    // cw 80000002: item 0 literal 'A', item 1 match; token 04: b&3=0, distance 4>>2=1, length 3.
    {"literal and one-byte run", "4d 09 04 02000080 41 04", ascii("AAAA")},
    // The same payload under 4F (compressed, long header): stored 15, decoded 4.
    {"compressed long header", "4f 0f000000 04000000 02000080 41 04", ascii("AAAA")},
    // cw 80000008: three literals, then token 0d 00: b&3=1, w=0x000d, distance 13>>2=3, length 3.
    {"two-byte fixed token", "4d 0c 06 08000080 616263 0d00", ascii("abcabc")},
    // cw 80000004: 'x' 'y', token 8a 00: b&3=2, w=0x8a: distance 138>>6=2, length ((138>>2)&15)+3=5.
    {"two-byte short token", "4d 0b 07 04000080 7879 8a00", ascii("xyxyxyx")},
    // cw 80000002: 'q', token a3 00 00: b&3=3, b&0x7f=0x23; w=0xa3: distance 163>>7=1,
    // length ((163>>2)&31)+2 = 8+2 = 10.
    {"three-byte run", "4d 0b 0b 02000080 71 a30000", Bytes(11, 'q')},
    // cw 80000004: 'a' 'b', token 0b 01 00: w=0x10b=267: distance 267>>7=2, length (66&31)+2=4.
    {"three-byte token", "4d 0c 06 04000080 6162 0b0100", ascii("ababab")},
    // cw 80000002: 'z', token 83 b0 00 00: b&0x7f=3; w=0xb083=45187: distance 45187>>15=1,
    // length ((45187>>7)&255)+3 = 97+3 = 100.
    {"four-byte run", "4d 0c 65 02000080 7a 83b00000", Bytes(101, 'z')},
    // cw 80000008: "abc", token 03 80 01 00: w=0x18003=98307: distance 98307>>15=3, length 0+3.
    {"four-byte token", "4d 0e 06 08000080 616263 03800100", ascii("abcabc")},
    // 31 literals fill the first control word (sentinel only left), the 32nd needs a second one.
    {"second control word",
     "4d 2b 20 00000080 30313233343536373839616263646566676869 6a6b6c6d6e6f707172737475 00000080 76",
     ascii("0123456789abcdefghijklmnopqrstuv")},
    // Output complete after 1 literal and a run; the 3 bytes left over are allowed.
    {"three trailing bytes", "4d 0c 04 02000080 41 04 eeeeee", ascii("AAAA")},
};

TEST(QlzPinned, HandDecodedBlocksDecodeEveryWay) {
    for (const auto& row : pinned) {
        SCOPED_TRACE(row.name);
        const Bytes block = from_hex(row.hex);
        // The limit is exactly the expected size, so each row also shows that a decoded length
        // equal to the limit passes.
        auto decoded = korvel_qlz::decode(block, row.output.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, row.output);

        auto streamed = stream_decode(block, row.output.size());
        ASSERT_TRUE(streamed.result) << streamed.result.error().message;
        EXPECT_EQ(*streamed.result, row.output.size());
        EXPECT_EQ(streamed.output, row.output);
        // Holds for the row with three trailing bytes as well: the stream reads them although the
        // output is already complete, so the source ends up at the end of the block.
        EXPECT_EQ(streamed.consumed, block.size());
    }
}

TEST(QlzPinned, WriterProducesTheHandCheckedBytes) {
    // The encoder's choices for small inputs, decoded by hand: "AAAA" is a literal and a run of
    // distance 1 (token 04); "abcabc" three literals and token 0c (distance 12>>2=3, length 3);
    // eleven 'q' a literal and the two-byte token 5e 00 (distance 94>>6=1, length (23&15)+3=10).
    EXPECT_EQ(writer::compress(ascii("AAAA")), from_hex("4d 09 04 02000080 41 04"));
    // The writer takes the one-byte token 0c here, while a pinned row encodes the same match as 0d
    // 00. Both mean distance 3 and length 3, so a block can be valid without being what the writer
    // would choose.
    EXPECT_EQ(writer::compress(ascii("abcabc")), from_hex("4d 0b 06 08000080 616263 0c"));
    EXPECT_EQ(writer::compress(Bytes(11, 'q')), from_hex("4d 0a 0b 02000080 71 5e00"));
    EXPECT_EQ(writer::stored_block(ascii("A")), from_hex("4c 04 01 41"));
    // A short block gets the short header by default, so the long form has to be asked for: 9
    // header bytes and 3 of payload give the stored length 0x0c.
    EXPECT_EQ(writer::stored_block(ascii("abc"), {.header = writer::HeaderForm::Long}),
              from_hex("4e 0c000000 03000000 616263"));
    using writer::Token;
    // Naming the token overrides the writer's choice of a shorter form. The expected bytes are
    // those of the pinned rows "four-byte token" and "three-byte token", which ties the forced
    // forms used in later tests to hand-decoded blocks.
    EXPECT_EQ(writer::compressed_block(writer::Payload().literals("abc").match(3, 3, Token::FourByte)),
              from_hex("4d 0e 06 08000080 616263 03800100"));
    EXPECT_EQ(writer::compressed_block(writer::Payload().literals("ab").match(2, 4, Token::ThreeByte)),
              from_hex("4d 0c 06 04000080 6162 0b0100"));
}

// One call of parse_header. The caller's stored_len is kept apart from the bytes, so that a row
// can make it disagree with the length in the header.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    std::uint64_t stored_len;  // the caller's
    std::uint64_t limit;
    const char* error;  // nullptr: accepted
    // Compared only when error is set, so accepted rows can leave it at its default.
    ErrorKind kind = ErrorKind::Malformed;
};

TEST(QlzHeader, ChecksInOrder) {
    // Several rows break two rules at once to fix which one is reported. A lone 48 is refused for
    // its flags although the lengths are absent, so flags are judged before the lengths are read.
    // "limit before mismatch" stores 7 where the caller says 6 and decodes to 3 with a limit of 2:
    // the limit wins. In the long rows 00001000 is 0x100000, which passes at that limit and fails
    // at 0xFFFFF.
    const HeaderCase cases[] = {
        {"empty", {}, 0, no_limit, "truncated binary field"},
        {"level 2", from_hex("48 04 01 41"), 4, no_limit, "unsupported QuickLZ flags: need level 3, no streaming",
         ErrorKind::Unsupported},
        {"streaming buffer", from_hex("5c 04 01 41"), 4, no_limit,
         "unsupported QuickLZ flags: need level 3, no streaming", ErrorKind::Unsupported},
        {"bit 7", from_hex("cc 04 01 41"), 4, no_limit, "unsupported QuickLZ flags: need level 3, no streaming",
         ErrorKind::Unsupported},
        {"flag before length", from_hex("48"), 1, no_limit, "unsupported QuickLZ flags: need level 3, no streaming",
         ErrorKind::Unsupported},
        {"4d accepted", from_hex("4d 04 01 41"), 4, no_limit, nullptr},
        {"4e accepted", from_hex("4e 0a000000 01000000 41"), 10, no_limit, nullptr},
        {"4f accepted", from_hex("4f 0a000000 01000000 41"), 10, no_limit, nullptr},
        {"stored 5 for a 4-byte block", from_hex("4c 05 01 41"), 4, no_limit, "QuickLZ stored/decoded length mismatch"},
        {"stored below the header", from_hex("4c 02 01"), 2, no_limit, "QuickLZ stored/decoded length mismatch"},
        {"decoded 0", from_hex("4c 03 00"), 3, no_limit, "QuickLZ stored/decoded length mismatch"},
        {"decoded at the limit", from_hex("4c 06 03 616263"), 6, 3, nullptr},
        {"decoded over the limit", from_hex("4c 06 03 616263"), 6, 2, "QuickLZ decoded resource limit exceeded",
         ErrorKind::ResourceLimit},
        // The limit is checked before the lengths agree.
        {"limit before mismatch", from_hex("4c 07 03 616263"), 6, 2, "QuickLZ decoded resource limit exceeded",
         ErrorKind::ResourceLimit},
        {"long decoded over the limit", from_hex("4e 09000000 00001000"), 9, 0xFFFFF,
         "QuickLZ decoded resource limit exceeded", ErrorKind::ResourceLimit},
        {"long decoded at the limit", from_hex("4e 09000000 00001000"), 9, 0x100000,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = korvel_qlz::parse_header(c.bytes, c.stored_len, c.limit);
        if (c.error == nullptr) {
            ASSERT_TRUE(header) << header.error().message;
            EXPECT_EQ(header->flags, c.bytes[0]);
            // Only the split between header and payload is checked. The last row is accepted with
            // an empty payload and a decoded length of 0x100000, because comparing the payload
            // with that length is left to the decoding step.
            EXPECT_EQ(header->payload.size(), c.bytes.size() - header->header_len());
        } else {
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().message, c.error);
            EXPECT_EQ(header.error().kind, c.kind);
        }
    }
}

TEST(QlzHeader, TruncatedAtEveryHeaderByte) {
    for (const Bytes& block : {writer::compress(ascii("AAAA"), {.header = writer::HeaderForm::Short}),
                               writer::compress(ascii("AAAA"), {.header = writer::HeaderForm::Long}),
                               writer::stored_block(ascii("abc"), {.header = writer::HeaderForm::Long})}) {
        // Bit 1 of the flag byte selects the size: one flag byte with two four-byte lengths makes
        // 9, with two one-byte lengths 3.
        const std::size_t header_len = (block[0] & 2) ? 9 : 3;
        for (std::size_t n = 0; n < header_len; ++n) {
            SCOPED_TRACE(n);
            const auto prefix = std::span(block).first(n);
            // The full block size is passed as the stored length, so it agrees with the header and
            // the missing bytes are the one thing wrong.
            auto header = korvel_qlz::parse_header(prefix, block.size(), no_limit);
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().message, "truncated binary field");
            EXPECT_EQ(korvel_qlz::decode(prefix, no_limit).error().message, "truncated binary field");
            // The source still holds the whole block and only the announced length is cut to n.
            // The read callback could deliver more, so the refusal has to come from the decoder's
            // own count of the bytes left.
            auto streamed = stream_decode(block, no_limit, n);
            ASSERT_FALSE(streamed.result);
            EXPECT_EQ(streamed.result.error().message, "truncated QuickLZ input");
        }
    }
}

// The decoded length can be learned from the header alone, for instance to size a buffer before
// the payload is at hand. The total block size is passed separately, because the span covers just
// the first bytes.
TEST(QlzHeader, DecodedLengthFromTheFirstBytes) {
    const Bytes block = writer::compress(generate(Shape::Text, 5000));
    // 5000 does not fit a one-byte length, so the header is the long one and nine bytes are
    // exactly enough. The call below with eight loses the last byte of the decoded length and
    // fails.
    auto n = korvel_qlz::decoded_len(std::span(block).first(9), block.size(), 0x40000000);
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 5000u);
    // The size check applies here too: a caller whose block size is off by one gets the mismatch
    // error and no length.
    EXPECT_EQ(korvel_qlz::decoded_len(std::span(block).first(9), block.size() + 1, 0x40000000).error().message,
              "QuickLZ stored/decoded length mismatch");
    EXPECT_EQ(korvel_qlz::decoded_len(std::span(block).first(9), block.size(), 4999).error().kind,
              ErrorKind::ResourceLimit);
    EXPECT_EQ(korvel_qlz::decoded_len(std::span(block).first(8), block.size(), 0x40000000).error().message,
              "truncated binary field");
}

// A block whose header parses but whose payload cannot give the announced output. The error is the
// exact message; the kind is Malformed for every row, so it is not stored.
struct DecodeCase {
    const char* name;
    Bytes block;
    const char* error;
};

Bytes hex_block(const char* hex) { return from_hex(hex); }

TEST(QlzDecode, RefusesBrokenPayloads) {
    using writer::Payload;
    using writer::Token;
    // One byte more than the three that may follow a complete output.
    const Bytes four{0xee, 0xee, 0xee, 0xee};
    // An explicit decoded_len makes the writer's header disagree with its payload. Each match must
    // start inside the output produced so far and end within the decoded length: after "ab",
    // distance 3 would start one byte before the output, and one literal with a match of 10 makes
    // 11 where 10 are announced. In the last row 'A' and its run already fill 4 bytes, so "bcde"
    // is four bytes left over, not output.
    const DecodeCase cases[] = {
        {"stored payload short of the decoded length",
         writer::stored_block(ascii("abc"), {.decoded_len = 4}), "QuickLZ raw length mismatch"},
        {"stored payload past the decoded length",
         writer::stored_block(ascii("abc"), {.decoded_len = 2}), "QuickLZ raw length mismatch"},
        {"sentinel clear", hex_block("4d 08 01 01000000 41"), "invalid QuickLZ control sentinel"},
        {"second control word without sentinel",
         hex_block("4d 2b 20 00000080 30313233343536373839616263646566676869 6a6b6c6d6e6f707172737475 00000000 76"),
         "invalid QuickLZ control sentinel"},
        {"control word cut short", hex_block("4d 05 01 0000"), "truncated binary field"},
        {"literal missing", hex_block("4d 07 02 00000080"), "truncated binary field"},
        {"second literal missing", hex_block("4d 08 02 00000080 41"), "truncated binary field"},
        {"match with no byte left", hex_block("4d 08 04 02000080 41"), "truncated QuickLZ reference"},
        {"two-byte token cut", hex_block("4d 09 04 02000080 41 05"), "truncated binary field"},
        {"three-byte token cut", hex_block("4d 0a 04 02000080 41 a300"), "truncated binary field"},
        {"four-byte token cut", hex_block("4d 0b 04 02000080 41 83b000"), "truncated binary field"},
        {"distance 0", writer::compressed_block(Payload().literal('A').match(0, 3)),
         "invalid QuickLZ reference range"},
        {"match first", writer::compressed_block(Payload().match(1, 3)), "invalid QuickLZ reference range"},
        {"before the first byte", writer::compressed_block(Payload().literals("ab").match(3, 3)),
         "invalid QuickLZ reference range"},
        {"far before the first byte",
         writer::compressed_block(Payload().literals("ab").match(131071, 40, Token::FourByte)),
         "invalid QuickLZ reference range"},
        {"length past the decoded length",
         writer::compressed_block(Payload().literal('A').match(1, 10), {.decoded_len = 10}),
         "invalid QuickLZ reference range"},
        {"four bytes left over", writer::compressed_block(Payload().literal('A').match(1, 3).trailing(four)),
         "unconsumed QuickLZ data"},
        // Items written beyond the decoded length are left over too.
        {"items past the decoded length",
         writer::compressed_block(Payload().literal('A').match(1, 3).literals("bcde"), {.decoded_len = 4}),
         "unconsumed QuickLZ data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no_limit the resource check cannot answer first, so the error comes from the
        // payload.
        auto decoded = korvel_qlz::decode(c.block, no_limit);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, c.error);
        EXPECT_EQ(decoded.error().kind, ErrorKind::Malformed);
    }
}

TEST(QlzDecode, EveryCutOfACompressedPayloadFailsCleanly) {
    // Cuts with a header that agrees with the cut length reach every payload position.
    const Bytes data = generate(Shape::Text, 3000);
    const Bytes payload = writer::compress_items(data).bytes();
    // The longest cut still removes four bytes, and n = 0 leaves a header with no payload at all.
    for (std::size_t n = 0; n + 4 <= payload.size(); ++n) {
        // The cut bytes go in as trailing data under a fresh header, so the stored length fits the
        // shortened block. The decoded length stays at 3000, which the remaining items cannot
        // fill.
        const Bytes block = writer::compressed_block(
            writer::Payload().trailing(std::span(payload).first(n)),
            {.header = writer::HeaderForm::Long, .decoded_len = 3000});
        auto decoded = korvel_qlz::decode(block, no_limit);
        ASSERT_FALSE(decoded) << n;
        // Only the kind is compared, since the message depends on whether the cut falls in a
        // control word, a literal or a token.
        EXPECT_EQ(decoded.error().kind, ErrorKind::Malformed);
        auto streamed = stream_decode(block, no_limit);
        ASSERT_FALSE(streamed.result) << n;
        EXPECT_EQ(streamed.result.error().kind, Failure::Kind::Malformed);
    }
}

// decode_into replaces the vector's contents and sets its size to the decoded length, whatever it
// held before. 5000 bytes shrink to 1000 in the same storage, and 10 bytes grow to 1000; the 0xAA
// filler would show up in the comparison if any of it stayed.
TEST(QlzDecode, IntoReusesTheCallersBuffer) {
    const Bytes data = generate(Shape::Text, 1000);
    const Bytes block = writer::compress(data);
    std::vector<std::uint8_t> buffer(5000, 0xAA);
    // Taken before the call, so that the comparison afterwards shows whether the vector was
    // reallocated.
    const auto* storage = buffer.data();
    ASSERT_TRUE(korvel_qlz::decode_into(block, 4096, buffer));
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(buffer.data(), storage);

    std::vector<std::uint8_t> small(10, 0xAA);
    ASSERT_TRUE(korvel_qlz::decode_into(block, 4096, small));
    EXPECT_EQ(small, data);
}

TEST(QlzDecode, OutputThatCannotBeReserved) {
    std::vector<std::uint8_t> out;
    // One more than max_size() is a request that vector::reserve has to refuse by throwing,
    // whatever memory the machine has. The failure must come back as a ResourceLimit error and not
    // leave the function as an exception.
    auto reserved = korvel_qlz::detail::reserve_output(out, std::uint64_t{out.max_size()} + 1);
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().kind, ErrorKind::ResourceLimit);
    EXPECT_EQ(reserved.error().message, "cannot allocate QuickLZ output: vector::reserve");
}

TEST(QlzDecode, LimitIsCheckedBeforeTheOutput) {
    // A hostile header announcing 4 GiB must not allocate when the caller allows 1 MiB.
    const Bytes block = from_hex("4f 0d000000 ffffffff 00000080 41");
    EXPECT_EQ(korvel_qlz::decode(block, 0x100000).error().message, "QuickLZ decoded resource limit exceeded");
    EXPECT_EQ(stream_decode(block, 0x100000).result.error().message, "QuickLZ decoded resource limit exceeded");

    const Bytes data = generate(Shape::Text, 4096);
    const Bytes exact = writer::compress(data);
    // The limit is inclusive: 4096 bytes pass at 4096 and fail at 4095, in both decoders.
    EXPECT_EQ(korvel_qlz::decode(exact, 4096).value(), data);
    EXPECT_EQ(korvel_qlz::decode(exact, 4095).error().kind, ErrorKind::ResourceLimit);
    EXPECT_EQ(stream_decode(exact, 4096).output, data);
    EXPECT_EQ(stream_decode(exact, 4095).result.error().kind, Failure::Kind::ResourceLimit);
}

struct RoundTrip {
    Shape shape;
    std::size_t size;
};

TEST(QlzRoundTrip, GeneratedDataDecodesToItself) {
    // The sizes include 65535, 65536 and 65537, on both sides of the stream's 64 KiB piece. 400000
    // bytes of FarRepeat repeat at a distance of 70001 and go round the 128 KiB history ring
    // several times.
    const RoundTrip cases[] = {
        {Shape::Random, 1},      {Shape::Text, 2},         {Shape::Zeros, 3},        {Shape::Zeros, 4},
        {Shape::Text, 200},      {Shape::Random, 250},     {Shape::Runs, 4096},      {Shape::Text, 65535},
        {Shape::Zeros, 65536},   {Shape::Random, 65537},   {Shape::Runs, 200000},    {Shape::Text, 300000},
        {Shape::FarRepeat, 400000},
    };
    // Kept across all cases, so each decode_into starts with the previous result in the vector and
    // has to replace it completely.
    std::vector<std::uint8_t> reused;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " " << c.size);
        const Bytes data = generate(c.shape, c.size);
        // The same data once as matches and literals and once as a plain copy, because compressed
        // and stored payloads are decoded differently.
        for (const Bytes& block : {writer::compress(data), writer::stored_block(data)}) {
            auto decoded = korvel_qlz::decode(block, c.size);
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_TRUE(*decoded == data);
            ASSERT_TRUE(korvel_qlz::decode_into(block, c.size, reused));
            EXPECT_TRUE(reused == data);
            auto streamed = stream_decode(block, c.size);
            ASSERT_TRUE(streamed.result) << streamed.result.error().message;
            EXPECT_TRUE(streamed.output == data);
            EXPECT_EQ(streamed.consumed, block.size());
        }
    }
}

TEST(QlzRoundTrip, EveryTokenFormAtItsBounds) {
    using writer::Payload;
    using writer::Token;
    // 131071 is the farthest distance that a 17-bit field holds. With exactly that many literals
    // in front, such a match starts at the very first output byte.
    Bytes prefix = generate(Shape::Random, 131071, 3);
    struct Form {
        Token token;
        std::uint32_t distance;
        std::uint32_t length;
    };
    // The bounds follow from the field widths. A one-byte token has 6 bits of distance, up to 63,
    // and a fixed length of 3; the two-byte forms have 14 bits, up to 16383, or 10 bits, up to
    // 1023, with 4 bits of length plus 3, up to 18. The three-byte form has 17 bits of distance
    // and 5 of length plus 2, up to 33; the four-byte form 17 and 8 plus 3, up to 258.
    const Form forms[] = {
        {Token::OneByte, 1, 3},         {Token::OneByte, 63, 3},         {Token::TwoByteFixed, 1, 3},
        {Token::TwoByteFixed, 16383, 3}, {Token::TwoByteShort, 1, 3},     {Token::TwoByteShort, 1023, 18},
        {Token::ThreeByte, 1, 3},       {Token::ThreeByte, 131071, 33},  {Token::FourByte, 1, 3},
        {Token::FourByte, 131071, 258}, {Token::FourByte, 7, 200},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(f.token) << " " << f.distance << " " << f.length);
        Bytes expected = prefix;
        // Built byte by byte, so a match longer than its distance reads bytes it has just
        // produced. At distance 1 the last byte repeats; at distance 7 and length 200 a group of
        // seven does.
        for (std::uint32_t i = 0; i < f.length; ++i) expected.push_back(expected[expected.size() - f.distance]);
        const Bytes block = writer::compressed_block(Payload().literals(prefix).match(f.distance, f.length, f.token));
        auto decoded = korvel_qlz::decode(block, expected.size());
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_TRUE(*decoded == expected);
        auto streamed = stream_decode(block, expected.size());
        ASSERT_TRUE(streamed.result) << streamed.result.error().message;
        EXPECT_TRUE(streamed.output == expected);
    }
}

}  // namespace
