/*
 * Generators fill buffers with text, noise and short repeating patterns, and deflate_with
 * compresses them into raw Deflate streams with chosen zlib settings. For a stream, disagreement
 * takes zlib's verdict first, reads the same stream with the reader and returns an empty string
 * when the two agree. Two tests expect that empty string for intact streams, wrong declared sizes
 * and damaged bytes. The other two hold the reader to results written down here: texts and
 * refusals for streams given in hex, and counts of cancel questions.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/inflate_verdicts.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

// The members' Deflate decoder against zlib's: the same bytes, the same failure kind and the same
// cancel questions on every stream, whether zlib's compressor wrote it or it was damaged after.

namespace zip_inflate_test {
namespace {

using korvel_skp::SkpErrorKind;
using korvel_testkit::Bytes;
namespace zip = korvel_skp::zip;
namespace writer = korvel_testkit::zip;

using Verdict = korvel_testkit::zip::ExtractionVerdict;

// With the bytes' CRC-32, to tell apart outputs of one length.
std::string describe_with_crc(const Verdict& v) {
    std::string out = v.error ? std::string(korvel_skp::text_of(*v.error)) : "extracted " + std::to_string(v.bytes.size()) + " bytes";
    out += ", " + std::to_string(v.asks) + " asks";
    if (!v.error) out += ", CRC " + std::to_string(writer::crc32(v.bytes));
    return out;
}

// Empty when the reader agrees with zlib on the stream, else what each gave.
std::string disagreement(const Bytes& input, std::uint64_t expected, bool both_outputs = true) {
    const Verdict want = korvel_testkit::zip::zlib_extraction(input, expected);
    // The reader gets the CRC of zlib's own output, so a damaged stream that still decodes is not
    // refused for its sum as long as both decoders give the same bytes. Where zlib refuses there
    // is nothing to sum, and 0 is passed.
    const std::uint32_t crc = want.error ? 0 : writer::crc32(want.bytes);
    for (const bool releasable : {false, true}) {
        if (!both_outputs && !releasable) continue;
        const Verdict got = korvel_testkit::zip::reader_extraction(input, expected, crc, releasable);
        if (got.error != want.error || got.asks != want.asks || got.bytes != want.bytes)
            return "zlib: " + describe_with_crc(want) + "; reader" + (releasable ? " (releasable)" : "") + ": " + describe_with_crc(got);
    }
    return {};
}

// The tests name the fields they change in designated initializers, which C++ accepts only in the
// order of declaration, so reordering the fields breaks those lists.
struct Compression {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    int window_bits = 15;
    int memory_level = 8;
    std::size_t flush_every = 0;  // a full flush after each run of this many bytes
    bool alternate = false;       // and the level and strategy changed at each
};

// Compresses data in runs of flush_every bytes, or in one call when that is 0. With 5,000 bytes
// and runs of 700, seven calls end in a full flush and the eighth takes the last 100 bytes with
// Z_FINISH.
Bytes deflate_with(const Bytes& data, const Compression& c) {
    z_stream stream{};
    // Negative window bits ask zlib for a raw stream without its header and checksum, the form in
    // which a ZIP member holds it.
    if (deflateInit2(&stream, c.level, Z_DEFLATED, -c.window_bits, c.memory_level, c.strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Flushes and changes of level add block headers that deflateBound does not reckon with. The
    // buffer is not enlarged later, so the extra room is given at once: for 40,000 bytes, 5,000
    // and 1,024 more.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + data.size() / 8 + 1024);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // At least 1 even for empty data: the first round is then also the last, since 0 + 1 >= 0, and
    // Z_FINISH writes a stream without content.
    const std::size_t chunk = c.flush_every ? c.flush_every : std::max<std::size_t>(data.size(), 1);
    int round = 0;
    for (std::size_t at = 0;; at += chunk) {
        const std::size_t n = std::min(chunk, data.size() - std::min(at, data.size()));
        stream.next_in = const_cast<Bytef*>(data.data() + std::min(at, data.size()));
        stream.avail_in = static_cast<uInt>(n);
        const bool last = at + chunk >= data.size();
        // A full flush aligns the stream to a byte with an empty stored block and makes the
        // compressor forget earlier data, so no later match reaches back across it.
        if (deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
        if (last) break;
        if (c.alternate) {
            ++round;
            // Rounds 1 to 6 give level 9 fixed, 1 default, 0 fixed, 9 default, 1 fixed and 0
            // default, then repeat; the first run keeps the settings of c. The call comes after
            // the flush, when no input is pending under the old settings.
            deflateParams(&stream, round % 3 == 0 ? 0 : round % 3 == 1 ? 9 : 1, round % 2 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        }
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Records of text with numbers, as model records compress.
Bytes records(std::size_t size, unsigned seed = 1) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        char text[96];
        const int n = std::snprintf(text, sizeof text, "<v id=\"%u\" x=\"%.3f\" y=\"%.2f\"/>", static_cast<unsigned>(rng() % 5000),
                                    (rng() % 100000) / 7.0, (rng() % 1000) / 3.0);
        // The last record is cut so that the result has exactly the size asked for; the cases
        // around 16,384 bytes depend on it.
        out.insert(out.end(), text, text + std::min<std::size_t>(static_cast<std::size_t>(n), size - out.size()));
    }
    return out;
}

Bytes noise(std::size_t size, unsigned seed = 2) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Runs of one byte and repeats of short patterns (distances 1 to 9), of every length.
Bytes runs(std::size_t size) {
    std::mt19937 rng(3);
    Bytes out;
    while (out.size() < size) {
        // A run longer than its period makes matches that overlap their own output. The pattern 0
        // 1 2 with length 8 becomes 0 1 2 0 1 2 0 1, which can be three literals and a match of 5
        // bytes at distance 3, longer than what lies before it.
        const std::size_t period = 1 + rng() % 9, length = 1 + rng() % 700;
        Bytes pattern(period);
        for (auto& b : pattern) b = static_cast<std::uint8_t>(rng() % 4);
        for (std::size_t i = 0; i < length && out.size() < size; ++i) out.push_back(pattern[i % period]);
    }
    return out;
}

// Cycles of 9,000 bytes of text, 3,000 of noise and 6,000 of runs, so that one stream changes its
// kind of data. Text and noise take the part number as seed; runs gives the same piece again,
// 18,000 bytes further on and so within Deflate's window of 32,768.
Bytes mixed(std::size_t size) {
    Bytes out;
    for (unsigned part = 0; out.size() < size; ++part) {
        const Bytes piece = part % 3 == 0 ? records(9000, part) : part % 3 == 1 ? noise(3000, part) : runs(6000);
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(piece.size(), size - out.size())));
    }
    return out;
}

TEST(SkpZipInflate, AgreesWithZlibOnItsCompressorsStreams) {
    struct Data {
        const char* name;
        Bytes bytes;
    };
    const Data data[] = {
        {"empty", {}},
        {"one byte", records(1)},
        {"short text", records(100)},
        {"a step less one", records(16'383)},
        {"one step", records(16'384)},
        {"a step and one", records(16'385)},
        {"text", records(70'000)},
        {"noise", noise(40'000)},
        {"runs", runs(100'000)},
        {"mixed", mixed(200'000)},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    std::vector<Compression> compressions;
    for (int level = 0; level <= 9; ++level)
        for (const int strategy : strategies) compressions.push_back({.level = level, .strategy = strategy});
    // Windows of 512 and 4,096 bytes keep distances short, and the lowest memory level ends blocks
    // after few symbols, so the code tables change often.
    for (const int window : {9, 12}) compressions.push_back({.level = 9, .window_bits = window, .memory_level = 1});
    compressions.push_back({.level = 6, .flush_every = 5'000});
    compressions.push_back({.level = 6, .flush_every = 3'000, .alternate = true});
    for (const auto& d : data) {
        for (const auto& c : compressions) {
            SCOPED_TRACE(std::string(d.name) + ", level " + std::to_string(c.level) + ", strategy " + std::to_string(c.strategy) +
                         ", window " + std::to_string(c.window_bits) + (c.flush_every ? ", flushed" : ""));
            const Bytes stream = deflate_with(d.bytes, c);
            EXPECT_EQ(disagreement(stream, d.bytes.size()), "");
            // Declared a byte short or long: the step past the buffer, and a stream that ends early.
            if (c.strategy == Z_DEFAULT_STRATEGY || c.level == 0) {
                // Empty data has no size below it: 0 - 1 would wrap to the largest std::size_t.
                if (!d.bytes.empty()) {
                    EXPECT_EQ(disagreement(stream, d.bytes.size() - 1), "");
                }
                EXPECT_EQ(disagreement(stream, d.bytes.size() + 1), "");
            }
        }
    }
}

// Damaged streams: every bit of the block headers and code tables flipped, bits flipped further
// on, the stream cut at every length, bytes after its end. Reader and zlib refuse the same ones,
// at the same step.
TEST(SkpZipInflate, AgreesWithZlibOnDamagedStreams) {
    struct Base {
        const char* name;
        Bytes data;
        Compression compression;
    };
    const Base bases[] = {
        {"dynamic", records(3'000), {}},
        {"fixed", records(2'000), {.strategy = Z_FIXED}},
        {"stored", records(300), {.level = 0}},
        {"flushed blocks", records(5'000), {.flush_every = 700, .alternate = true}},
        {"short distances", runs(3'000), {.strategy = Z_RLE}},
        {"over two steps", mixed(40'000), {.level = 1}},
    };
    // The draws are made outside check, so a base that has stopped checking leaves the damage done
    // to the next ones as it was.
    std::mt19937 rng(88);
    for (const auto& base : bases) {
        SCOPED_TRACE(base.name);
        const Bytes stream = deflate_with(base.data, base.compression);
        int failures = 0;
        const auto check = [&](const Bytes& damaged, const std::string& how) {
            // After six failures a base falls silent, so that one broken rule does not flood the
            // log.
            if (damaged.empty() || failures > 5) return;
            // With false, a damaged stream is read once, through releasable memory. Damage can
            // leave a valid stream with other bytes, such as a changed literal; that passes when
            // both decoders give the same bytes.
            const std::string problem = disagreement(damaged, base.data.size(), false);
            if (!problem.empty()) {
                ADD_FAILURE() << how << ": " << problem;
                ++failures;
            }
        };
        // At most 48 * 8 = 384 streams. Bits are counted from the lowest of a byte, as Deflate
        // packs them: bit 10 is the mask 4 in byte 1.
        for (std::size_t bit = 0; bit < std::min<std::size_t>(stream.size(), 48) * 8; ++bit) {
            Bytes damaged = stream;
            damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            check(damaged, "bit " + std::to_string(bit) + " flipped");
        }
        for (int i = 0; i < 300; ++i) {
            Bytes damaged = stream;
            const std::size_t at = rng() % damaged.size();
            damaged[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            // The second hit may change nothing or even undo the first. The check still holds,
            // since it only compares the two decoders.
            if (i % 3 == 0) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(rng());
            check(damaged, "byte " + std::to_string(at) + " damaged (" + std::to_string(i) + ")");
        }
        // Streams under 3,000 bytes are cut at each length, longer ones in steps that keep the
        // count below 3,000: 20,000 bytes give a step of 13 and 1,539 cuts.
        const std::size_t cut_step = std::max<std::size_t>(1, stream.size() / 1'500);
        for (std::size_t length = 1; length < stream.size(); length += cut_step)
            check(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length)), "cut at " + std::to_string(length));
        // A decoder that loads several bytes at once has to account for those it did not use, or a
        // single byte left over would pass unseen.
        for (const Bytes& tail : {Bytes{0}, Bytes{0xFF}, Bytes{0, 0, 0, 0}}) {
            Bytes longer = stream;
            longer.insert(longer.end(), tail.begin(), tail.end());
            check(longer, std::to_string(tail.size()) + " bytes appended");
        }
    }
}

// Streams checked by hand, so that the decoder is not only held to zlib.
TEST(SkpZipInflate, StreamsCheckedByHand) {
    struct Case {
        const char* name;
        const char* hex;
        std::uint64_t declared;
        std::optional<std::string> text;  // none: refused as damaged
    };
    // Deflate allows at most 286 literal/length codes and 30 distance codes, and a stored block
    // carries its length twice, the second time with the bits inverted: 3 goes with 0xFFFC. A
    // distance table may be incomplete when it holds a single code of 1 bit; the other value of
    // that bit then means nothing and is refused when met. A repeat copies the code length before
    // it, so it cannot come first.
    const Case cases[] = {
        {"fixed Huffman codes", "4b4c4a0600", 3, "abc"},
        {"stored block", "010300fcff616263", 3, "abc"},
        {"a run as a match of distance 1", "4b040200", 4, "aaaa"},
        {"empty final block", "0300", 0, ""},
        {"a match reaching before the start", "4b044200", 4, std::nullopt},
        {"block type 3", "07", 0, std::nullopt},
        {"stored lengths that are not complements", "010300fcfe616263", 3, std::nullopt},
        {"287 literal/length codes", "f5000000000000", 0, std::nullopt},
        {"31 distance codes", "051e0000000000", 0, std::nullopt},
        {"cut before the end of block", "4b4c4a06", 3, std::nullopt},
        // 'a' fills the buffer; 'b', the byte past it, is decoded before the damaged code after.
        {"a damaged code after the byte past the buffer", "4b4c1a03", 1, std::nullopt},
        {"a byte after the end", "4b4c4a060000", 3, std::nullopt},
        // Dynamic blocks made by hand: codes no compressor writes.
        {"no distance codes, literals only",
         "05e0db922449922ccb020000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000001200000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000010c8",
         3, "aba"},
        {"no distance codes, a match",
         "0de0db922449922ccb020000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000003200000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000010833d",
         5, std::nullopt},
        {"one distance code of 1 bit",
         "0de0db922449922ccb020000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000003200000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000010a35d",
         5, "abbbb"},
        {"the unused half of a 1-bit distance code",
         "0de0db922449922ccb020000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000003200000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000010a37d",
         5, std::nullopt},
        {"an incomplete literal/length code",
         "05e0db922449922ccb020000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000001100000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000001010",
         1, std::nullopt},
        {"a repeat with no length before it",
         "05e0db922449922ccb5e0000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000900000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000080c0",
         1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = korvel_testkit::from_hex(c.hex);
        const Bytes text = c.text ? korvel_testkit::ascii(*c.text) : Bytes{};
        // The CRC is that of the expected text. For the refused cases it is the sum of no bytes,
        // and the check below asks for DecompressionFailed by name, not for just some error.
        const Verdict got = korvel_testkit::zip::reader_extraction(stream, c.declared, writer::crc32(text), true);
        if (c.text)
            EXPECT_EQ(got.bytes, text) << describe_with_crc(got);
        else
            EXPECT_EQ(got.error, SkpErrorKind::DecompressionFailed) << describe_with_crc(got);
        EXPECT_EQ(disagreement(stream, c.declared), "");
    }
}

// Steps of 16 KiB, the question before each, and the byte asked for past the declared size.
TEST(SkpZipInflate, StepsAndTheirQuestions) {
    struct Case {
        std::size_t size, declared;
        std::optional<SkpErrorKind> error;
        int asks;
    };
    // An extracted member is asked about before it starts, before each step and at the end: 49,152
    // bytes are 3 steps, so 1 + 3 + 1 = 5. A refused one stops without the last question. Declared
    // a byte too long, 16,384 bytes give 1 + 1 = 2; declared a byte short, a second step looks
    // past the full buffer, so 1 + 2 = 3.
    const Case cases[] = {
        {16'384, 16'384, std::nullopt, 3},  // one step meets the end of the stream
        {16'385, 16'385, std::nullopt, 4},
        {49'152, 49'152, std::nullopt, 5},
        {16'384, 16'383, SkpErrorKind::UnexpectedDecompressedSize, 3},  // the byte past the buffer
        {16'384, 16'385, SkpErrorKind::UnexpectedDecompressedSize, 2},
        {100, 0, SkpErrorKind::UnexpectedDecompressedSize, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes declared " + std::to_string(c.declared));
        const Bytes data = records(c.size);
        const Verdict got = korvel_testkit::zip::reader_extraction(deflate_with(data, {}), c.declared, writer::crc32(data), true);
        EXPECT_EQ(got.error, c.error) << describe_with_crc(got);
        EXPECT_EQ(got.asks, c.asks);
    }
}

}  // namespace
}  // namespace zip_inflate_test
