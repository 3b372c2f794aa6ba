// The frame codecs: byte layouts pinned by hand, and every limit of both readers and writers.

#include "korvel_pdf/protocol.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cstring>

#include "korvel_testkit/testkit.hpp"

namespace protocol_test {
namespace {

namespace protocol = korvel_pdf::protocol;
using korvel_base::IoError;
using korvel_base::IoErrorKind;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using protocol::PdfErrorKind;
using protocol::Request;
using protocol::Response;

// Spelled through the test kit and not through the codec under test, so the expected bytes do not
// depend on the code that they check.
Bytes le32(std::uint32_t v) {
    Bytes out;
    korvel_testkit::put_u32(out, v);
    return out;
}

// A frame of `body` with its own length, or with `length` when given.
Bytes frame(const Bytes& body, std::optional<std::uint32_t> length = std::nullopt) {
    // Giving a length other than the body's size makes frames that announce more than they carry,
    // as the limit tests need.
    Bytes out = le32(length.value_or(static_cast<std::uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes f32(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }

Bytes written_request(const Request& r) {
    protocol::MemoryWriter out;
    EXPECT_TRUE(protocol::write_request(out, r));
    // One flush for each frame: none would leave the other side waiting behind a buffering writer,
    // and more would mean that a frame is flushed in parts.
    EXPECT_EQ(out.flushes(), 1u);
    return out.bytes();
}

Bytes written_response(const Response& r) {
    protocol::MemoryWriter out;
    // Fails the test when the writer refuses, so cases that expect a refusal have to call
    // write_response themselves.
    EXPECT_TRUE(protocol::write_response(out, r));
    EXPECT_EQ(out.flushes(), 1u);
    return out.bytes();
}

TEST(PdfProtocolLayout, RequestsAreWrittenAsTheFrameTableSaysAndReadBack) {
    struct Case {
        const char* name;
        Request request;
        Bytes wire;
    };
    // Each wire string is length, tag, fields. For the render tile, 1d is 29: the tag and 28 bytes
    // of fields. The scale 2.5 is 4004000000000000 in hex and appears with its lowest byte first.
    const Case cases[] = {
        {"open", Request{Request::Open{korvel_testkit::ascii("%PDF")}}, from_hex("05000000 01 25504446")},
        {"open of nothing", Request{Request::Open{}}, from_hex("01000000 01")},
        {"page info", Request{Request::PageInfo{7}}, from_hex("05000000 02 07000000")},
        {"render tile", Request{Request::RenderTile{{2, 512, 1024, 256, 128, 2.5}}},
         from_hex("1d000000 03 02000000 00020000 00040000 00010000 80000000 0000000000000440")},
        {"labels", Request{Request::Labels{}}, from_hex("01000000 04")},
        {"links", Request{Request::Links{0xFFFFFFFF}}, from_hex("05000000 05 ffffffff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text, so a mismatch shows the bytes of both sides.
        EXPECT_EQ(korvel_testkit::to_hex(written_request(c.request)), korvel_testkit::to_hex(c.wire));
        // The reader views the case's bytes. Pieces of three split the four-byte length, so the
        // prefix too has to be put together from several reads.
        protocol::MemoryReader in(c.wire, 3);  // short reads all the way
        auto read = protocol::read_request(in);
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_TRUE(read->has_value());
        EXPECT_TRUE(**read == c.request);
    }
}

TEST(PdfProtocolLayout, ResponsesAreWrittenAsTheFrameTableSaysAndReadBack) {
    struct Case {
        const char* name;
        Response response;
        Bytes wire;
    };
    // The lengths can be added up by hand: the labels frame has 1 for the tag, 4 for the count,
    // then 3, 2 and 5 for its entries, 15 or 0f. The links frame has 1 + 4 + 2 * 21 = 47 or 2f.
    // The width 612 is 44190000 in hex, stored as 00001944.
    const Case cases[] = {
        {"opened", Response{Response::Opened{3}}, from_hex("05000000 01 03000000")},
        {"page info", Response{Response::PageInfo{{612, 792, 3, 1}}},
         from_hex("0e000000 02 00001944 00004644 03 0000803f")},
        {"tile", Response{Response::Tile{1, 2, from_hex("01020304 05060708")}},
         from_hex("11000000 03 01000000 02000000 01020304 05060708")},
        {"failure", Response{Response::Failure{PdfErrorKind::InvalidRequest}}, from_hex("02000000 04 05")},
        {"labels", Response{Response::Labels{{"i", "", "A-1"}}},
         from_hex("0f000000 05 03000000 0100 69 0000 0300 412d31")},
        {"links", Response{Response::Links{{{1, 2, 3, 4, std::nullopt}, {0.5f, 0, 1, 1, 9}}}},
         concat({from_hex("2f000000 06 02000000"), f32(1), f32(2), f32(3), f32(4), from_hex("00 00000000"),
                 f32(0.5f), f32(0), f32(1), f32(1), from_hex("01 09000000")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korvel_testkit::to_hex(written_response(c.response)), korvel_testkit::to_hex(c.wire));
        // Pieces of five do not line up with the field boundaries of the longer frames.
        protocol::MemoryReader in(c.wire, 5);
        auto read = protocol::read_response(in);
        ASSERT_TRUE(read) << read.error().message;
        ASSERT_TRUE(read->has_value());
        EXPECT_TRUE(**read == c.response);
    }
}

TEST(PdfProtocolLayout, FailureKindsHaveTheirWireCodesAndNames) {
    // The list is in wire order, since the loop numbers its entries from 1 upwards. Moving an
    // entry changes the code that is expected of it.
    const std::pair<PdfErrorKind, const char*> kinds[] = {
        {PdfErrorKind::PasswordRequired, "PasswordRequired"}, {PdfErrorKind::Malformed, "Malformed"},
        {PdfErrorKind::Unsupported, "Unsupported"},           {PdfErrorKind::ResourceLimit, "ResourceLimit"},
        {PdfErrorKind::InvalidRequest, "InvalidRequest"},     {PdfErrorKind::Internal, "Internal"},
    };
    std::uint8_t code = 1;
    for (const auto& [kind, name] : kinds) {
        EXPECT_EQ(protocol::wire_code(kind), code);
        EXPECT_EQ(protocol::kind_from_wire(code), kind);
        EXPECT_EQ(protocol::kind_text(kind), name);
        ++code;
    }
    // The codes on either side of the valid range 1 to 6 must give no kind.
    EXPECT_FALSE(protocol::kind_from_wire(0));
    EXPECT_FALSE(protocol::kind_from_wire(7));
}

// What one read of `wire` gives: a value, the clean end, or a failure's kind and text.
struct Outcome {
    // Stands for an input with no further frame; it stays false both for a frame that was read and
    // for an error.
    bool ended = false;
    std::optional<IoErrorKind> kind;
    std::string text;
};

template <class T>
Outcome outcome_of(const korvel_base::IoResult<std::optional<T>>& read) {
    // The error is looked at first, since a failed result has no optional to ask.
    if (!read) return {false, read.error().kind, read.error().message};
    // Here a result exists, and an empty optional inside it means the clean end.
    return {!read->has_value(), std::nullopt, {}};
}

struct LimitCase {
    const char* name;
    Bytes wire;
    std::optional<IoErrorKind> kind;  // none: the frame is read
    // Empty when no error is expected, which matches the empty text of an Outcome without a
    // failure.
    std::string_view text;
    // Defaults to false, so only a case for empty input has to name it.
    bool ended = false;
};

// Reads each case's bytes once with `read` and compares what came of it.
template <std::size_t N, class Read>
void expect_outcomes(const LimitCase (&cases)[N], Read read) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reader for each case, so bytes left over from a refused frame cannot reach the
        // next one.
        protocol::MemoryReader in(c.wire);
        const auto got = outcome_of(read(in));
        EXPECT_EQ(got.ended, c.ended);
        // Kind and text are both compared: several failures share a kind, and the text tells which
        // check refused the frame.
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.text, c.text);
    }
}

// For bytes that are there but break the format.
constexpr auto invalid = IoErrorKind::InvalidData;
// For an input that stops inside a frame. Its text tells whether that happened in the length or in
// the body.
constexpr auto eof = IoErrorKind::UnexpectedEof;

TEST(PdfProtocolLimits, RequestReader) {
    // Most rules are tried on both sides of their edge. The body limit is 1 GiB + 16 = 1073741840,
    // so one more is refused for its length, while the limit itself gets past that check and fails
    // for want of bytes. A tile takes 28 bytes, so 27 and 29 must fail in different ways.
    const LimitCase cases[] = {
        {"empty input", {}, std::nullopt, "", true},
        {"two bytes of a length", from_hex("0500"), eof, "unexpected end of file"},
        {"length alone", from_hex("05000000"), eof, "failed to fill whole buffer"},
        {"body short of its length", from_hex("05000000 02 0700"), eof, "failed to fill whole buffer"},
        {"length 0", frame({}), invalid, "empty frame"},
        {"1 GiB + 17", frame(from_hex("02"), 1073741841), invalid, "frame exceeds its limit"},
        // Accepted: the reader then waits for the body, which never comes.
        {"1 GiB + 16", frame(from_hex("01 25504446"), 1073741840), eof, "failed to fill whole buffer"},
        {"tag 0", frame(from_hex("00")), invalid, "unknown request"},
        {"tag 6", frame(from_hex("06 00000000")), invalid, "unknown request"},
        {"page info of 3 bytes", frame(from_hex("02 010203")), invalid, "truncated frame"},
        {"page info of 5 bytes", frame(from_hex("02 0102030405")), invalid, "trailing bytes in frame"},
        {"tile of 27 bytes", frame(concat({from_hex("03"), Bytes(27)})), invalid, "truncated frame"},
        {"tile of 29 bytes", frame(concat({from_hex("03"), Bytes(29)})), invalid, "trailing bytes in frame"},
        {"labels with a byte", frame(from_hex("04 00")), invalid, "trailing bytes in frame"},
        {"links of 4 bytes", frame(from_hex("05 00000000")), std::nullopt, ""},
        {"links of 2 bytes", frame(from_hex("05 0000")), invalid, "truncated frame"},
    };
    expect_outcomes(cases, protocol::read_request);
}

TEST(PdfProtocolLimits, RequestReaderRefusesAnOverlongFrameWithoutReadingItsBody) {
    const Bytes wire = concat({le32(1073741841), Bytes(64, 0x01)});
    // The reader has 68 bytes to give, so a position of 4 shows that it stopped by choice and not
    // for lack of input.
    protocol::MemoryReader in(wire);
    EXPECT_EQ(protocol::read_request(in).error().message, "frame exceeds its limit");
    // Just the length field was consumed.
    EXPECT_EQ(in.position(), 4u);
}

TEST(PdfProtocolLimits, ResponseReader) {
    // The length 0001 is 256 with its low byte first, the longest label that is accepted; 0101 in
    // the cases below is 257.
    Bytes label_256 = from_hex("05 01000000 0001");
    label_256.resize(label_256.size() + 256, 'a');
    // The count 10270000 is hex 2710, or 10000. The refused case below has 11270000, which is
    // 10001.
    Bytes labels_10000 = from_hex("05 10270000");
    // Each label is a bare zero length, so the frame meets the count limit while staying far below
    // the body limit.
    for (int i = 0; i < 10000; ++i) labels_10000.insert(labels_10000.end(), {0, 0});
    // The frames with 10001 labels and 4097 links carry no entries at all: the text expected is
    // that of the count check, which shows that it runs before any entry is read. The body limit
    // is 4 MiB + 16 = 4194320. For the overflowing tile the product is above 2^62, so it is
    // refused before the multiplication by 4.
    const LimitCase cases[] = {
        {"4 MiB + 17", frame(from_hex("01"), 4194321), invalid, "frame exceeds its limit"},
        {"4 MiB + 16", frame(from_hex("01 00000000"), 4194320), eof, "failed to fill whole buffer"},
        {"tag 0", frame(from_hex("00")), invalid, "unknown response"},
        {"tag 7", frame(from_hex("07")), invalid, "unknown response"},
        {"opened of 3 bytes", frame(from_hex("01 000000")), invalid, "truncated frame"},
        {"page info of 14 bytes", frame(concat({from_hex("02"), Bytes(14)})), invalid, "trailing bytes in frame"},
        {"tile 2 x 2 with 15 bytes", frame(concat({from_hex("03 02000000 02000000"), Bytes(15)})), invalid,
         "pixel payload does not match its size"},
        {"tile 2 x 2 with 17 bytes", frame(concat({from_hex("03 02000000 02000000"), Bytes(17)})), invalid,
         "pixel payload does not match its size"},
        {"tile whose product overflows", frame(from_hex("03 ffffffff ffffffff")), invalid,
         "pixel payload does not match its size"},
        {"tile 0 x 5", frame(from_hex("03 00000000 05000000")), std::nullopt, ""},
        {"tile without a height", frame(from_hex("03 02000000")), invalid, "truncated frame"},
        {"failure code 0", frame(from_hex("04 00")), invalid, "unknown failure"},
        {"failure code 7", frame(from_hex("04 07")), invalid, "unknown failure"},
        {"failure code 6", frame(from_hex("04 06")), std::nullopt, ""},
        {"failure without a code", frame(from_hex("04")), invalid, "truncated frame"},
        {"labels without a count", frame(from_hex("05 0000")), invalid, "truncated frame"},
        {"10000 labels", frame(labels_10000), std::nullopt, ""},
        {"10001 labels", frame(from_hex("05 11270000")), invalid, "too many labels"},
        {"label of 256 bytes", frame(label_256), std::nullopt, ""},
        {"label of 257 bytes", frame(concat({from_hex("05 01000000 0101"), Bytes(257, 'a')})), invalid,
         "label too long"},
        {"label short of its length", frame(from_hex("05 01000000 0500 616263")), invalid, "truncated label"},
        {"label C3 28", frame(from_hex("05 01000000 0200 c328")), invalid, "label is not UTF-8"},
        {"label count above its entries", frame(from_hex("05 02000000 0100 61")), invalid, "truncated frame"},
        {"label entry without its length", frame(from_hex("05 01000000 01")), invalid, "truncated frame"},
        {"byte after the labels", frame(from_hex("05 01000000 0100 61 00")), invalid, "trailing bytes in frame"},
        {"4097 links", frame(from_hex("06 01100000")), invalid, "too many links"},
        {"link entry of 20 bytes", frame(concat({from_hex("06 01000000"), Bytes(20)})), invalid, "truncated frame"},
        {"link flag 2", frame(concat({from_hex("06 01000000"), Bytes(16), from_hex("02 00000000")})), invalid,
         "link target flag"},
        {"byte after the links", frame(concat({from_hex("06 01000000"), Bytes(22)})), invalid,
         "trailing bytes in frame"},
    };
    expect_outcomes(cases, protocol::read_response);
}

TEST(PdfProtocolLimits, LinkWithoutTargetFlagIgnoresItsTargetBytes) {
    // Flag 0 with a target of 7 behind it, a pair that write_response does not produce because it
    // writes 0 for a missing target.
    const Bytes wire = frame(concat({from_hex("06 01000000"), f32(1), f32(2), f32(3), f32(4), from_hex("00 07000000")}));
    protocol::MemoryReader in(wire);
    auto read = protocol::read_response(in);
    ASSERT_TRUE(read && *read);
    const auto& links = std::get<Response::Links>((*read)->value).links;
    ASSERT_EQ(links.size(), 1u);
    // The 7 must neither show up as a target nor cause an error.
    EXPECT_EQ(links[0], (protocol::Link{1, 2, 3, 4, std::nullopt}));
}

TEST(PdfProtocolLimits, LargestTileIsAdmitted) {
    // 1024 by 1024 pixels of four bytes are 4194304 bytes.
    Response tile{Response::Tile{1024, 1024, Bytes(1024 * 1024 * 4, 0x7F)}};
    const Bytes wire = written_response(tile);
    // The body is 9 bytes of tag and sides plus the pixels, 4194313, which is 7 below the body
    // limit for responses; the other 4 are the length field.
    EXPECT_EQ(wire.size(), 4u + 4194313u);
    // The body needs several steps in read_payload, and each step takes many reads of this size.
    protocol::MemoryReader in(wire, 65536);
    auto read = protocol::read_response(in);
    ASSERT_TRUE(read && *read) << (read ? "" : read.error().message);
    EXPECT_TRUE(**read == tile);
}

TEST(PdfProtocolLimits, LargeDocumentArrivesWholeInPieces) {
    // Past the first reservation, so that the body buffer grows while it is read.
    Bytes document(40 << 20);
    // `i * 7` alone repeats every 256 bytes, so all blocks of 1 MiB would be equal. Adding the
    // number of the block makes neighbouring ones differ, and a step that is lost, doubled or
    // swapped shows up.
    for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<std::uint8_t>(i * 7 + (i >> 20));
    protocol::MemoryWriter out;
    ASSERT_TRUE(protocol::write_open(out, document));
    // 300000 does not divide the 1 MiB step, so each step ends with a shorter read than the ones
    // before it.
    protocol::MemoryReader in(out.bytes(), 300'000);
    auto read = protocol::read_request(in);
    ASSERT_TRUE(read && *read);
    EXPECT_TRUE(std::get<Request::Open>((*read)->value).document == document);
}

TEST(PdfProtocolStreams, StreamFailuresPassUnchangedAndInterruptionsAreRetried) {
    const IoError broken = IoError::from_errno(EIO);
    {
        const Bytes wire = from_hex("05000000 02");
        // The input breaks after the tag with an error of its own. That error must come back, and
        // not the unexpected end that the same bytes would give without it.
        protocol::MemoryReader in(wire, SIZE_MAX, broken);
        EXPECT_EQ(protocol::read_request(in).error(), broken);
    }
    {
        // A reader that is interrupted before every byte it gives.
        struct Stuttering final : protocol::Reader {
            Bytes bytes;
            std::size_t at = 0;
            // Flipped before it is tested, so the first call gives a byte, the second is
            // interrupted, and they alternate from there.
            bool interrupt = true;
            korvel_base::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
                if ((interrupt = !interrupt)) return std::unexpected(IoError::from_errno(EINTR));
                // Gives 0 at the end of the bytes, the sign of the end of input that fill relies
                // on.
                if (at == bytes.size() || buffer.empty()) return 0;
                buffer[0] = bytes[at++];
                // One byte at a time, so each retry has to go on at the right offset or the page
                // number would come out wrong.
                return 1;
            }
        } in;
        in.bytes = from_hex("05000000 02 09000000");
        auto read = protocol::read_request(in);
        ASSERT_TRUE(read && *read);
        // The body 09000000 is page 9, lowest byte first.
        EXPECT_TRUE(**read == Request{Request::PageInfo{9}});
    }
    {
        // The labels request is five bytes long, so a writer that takes three fails in the middle
        // of the frame.
        protocol::MemoryWriter out(3, broken);
        EXPECT_EQ(protocol::write_request(out, Request{Request::Labels{}}).error(), broken);
    }
}

// A writer that counts what it is given without looking at it.
struct Counting final : protocol::Writer {
    // Kept in 64 bits, which holds the total for a document of 1 GiB and its head.
    std::uint64_t bytes = 0;
    korvel_base::IoResult<void> write_all(std::span<const std::uint8_t> b) override {
        // Adds the size without reading through the span, so the mapped memory below stays
        // untouched.
        bytes += b.size();
        return {};
    }
    korvel_base::IoResult<void> flush() override { return {}; }
};

TEST(PdfProtocolLimits, DocumentOfOpenIsAtMostOneGibibyte) {
    constexpr std::size_t limit = 1073741824;
    // Address space only: the pages are never touched.
    void* memory = ::mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // One byte more than the limit; the accepted call further down uses the same mapping without
    // its last byte.
    const std::span<const std::uint8_t> document(static_cast<const std::uint8_t*>(memory), limit + 1);
    Counting over;
    auto refused = protocol::write_open(over, document);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "document exceeds the helper limit");
    EXPECT_EQ(refused.error().kind, IoErrorKind::InvalidData);
    // The refusal has to come before the head is written, or the stream would be left inside a
    // frame.
    EXPECT_EQ(over.bytes, 0u);
    Counting at;
    EXPECT_TRUE(protocol::write_open(at, document.first(limit)));
    // Four bytes of length, one of tag, then the whole document.
    EXPECT_EQ(at.bytes, 4u + 1u + limit);
    ::munmap(memory, limit + 1);
}

TEST(PdfProtocolLimits, LabelsAreCutAtACharacterBoundaryAndLinksAtTheirLimit) {
    struct Cut {
        const char* name;
        std::string text;
        std::size_t kept;
    };
    // `kept` is the number of bytes that must remain. With 254 letters before a three-byte
    // character, the character covers bytes 254 to 256 and would be split at 256, so it is dropped
    // whole. After the same 254 letters a two-byte character ends exactly at the limit and stays.
    const Cut cuts[] = {
        {"256 bytes", std::string(256, 'a'), 256},
        {"300 bytes", std::string(300, 'a'), 256},
        {"two-byte character over byte 256", std::string(255, 'a') + "\xC3\xA9" + std::string(43, 'a'), 255},
        {"three-byte character over byte 256", std::string(254, 'a') + "\xE2\x82\xAC" + "z", 254},
        {"character ending at byte 256", std::string(254, 'a') + "\xC3\xA9" + "z", 256},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(protocol::cut_label(c.text).size(), c.kept);
        // The uncut text goes to the writer, so this also shows that write_response does the
        // cutting itself.
        const Bytes wire = written_response(Response{Response::Labels{{c.text}}});
        protocol::MemoryReader in(wire);
        auto read = protocol::read_response(in);
        // A label that was split inside a character would fail here, since read_labels refuses
        // text that is not UTF-8.
        ASSERT_TRUE(read && *read) << (read ? "" : read.error().message);
        EXPECT_EQ(std::get<Response::Labels>((*read)->value).labels[0], c.text.substr(0, c.kept));
    }

    // More links than the limit of 4096, all alike, as their number is what counts here.
    const std::vector<protocol::Link> many(5000, protocol::Link{1, 1, 2, 2, 3});
    const Bytes wire = written_response(Response{Response::Links{many}});
    // Length field, then tag and count, then 21 bytes for each of the 4096 links that are kept.
    EXPECT_EQ(wire.size(), 4u + 5u + 21u * 4096u);
    protocol::MemoryReader in(wire);
    auto read = protocol::read_response(in);
    ASSERT_TRUE(read && *read);
    // Reading back also shows that the written count matches the entries, since read_links refuses
    // bytes that are missing or left over.
    EXPECT_EQ(std::get<Response::Links>((*read)->value).links.size(), 4096u);
}

}  // namespace
}  // namespace protocol_test
