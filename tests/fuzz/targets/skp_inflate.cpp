// The Deflate decoder of package members against zlib's `inflate` in the same steps: the same
// bytes, the same failure kind and the same number of cancel questions on every stream.
//
// The first byte picks the stream: odd, the input after a 4-byte header (declared size, 3 bytes,
// and which output) is the stream itself; even, the rest, repeated up to 32 times, is compressed
// by zlib with the level, strategy and window the next bytes pick, then damaged at up to seven
// places (a bit flipped, a byte set, the stream cut, a byte appended) and declared a byte short,
// exact or a byte long.

#include <zlib.h>

#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace zip = korvel_skp::zip;
namespace writer = korvel_testkit::zip;
using korvel_skp::SkpErrorKind;
using korvel_testkit::Bytes;

namespace {

struct Verdict {
    std::optional<SkpErrorKind> error;
    int asks = 0;
    Bytes bytes;
    bool operator==(const Verdict&) const = default;
};

std::string describe(const Verdict& v) {
    return (v.error ? std::string(korvel_skp::text_of(*v.error)) : "extracted " + std::to_string(v.bytes.size()) + " bytes") +
           ", " + std::to_string(v.asks) + " asks";
}

// The extraction as zlib's `inflate` makes it (see zip_inflate_test.cpp).
Verdict zlib_verdict(const Bytes& input, std::uint64_t expected) {
    Verdict v;
    v.asks = 1;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
    v.bytes.resize(expected);
    std::uint8_t beyond = 0;
    std::uint64_t written = 0, consumed = 0;
    for (;;) {
        ++v.asks;
        const std::uint64_t left = expected - written;
        const auto ask = static_cast<uInt>(left == 0 ? 1 : std::min<std::uint64_t>(16'384, left));
        stream.next_in = const_cast<Bytef*>(input.data() + consumed);
        stream.avail_in = static_cast<uInt>(input.size() - consumed);
        stream.next_out = left == 0 ? &beyond : v.bytes.data() + written;
        stream.avail_out = ask;
        const uInt offered = stream.avail_in;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::uint64_t used = offered - stream.avail_in, produced = ask - stream.avail_out;
        if ((status != Z_OK && status != Z_STREAM_END) || (status != Z_STREAM_END && used == 0 && produced == 0)) {
            v.error = SkpErrorKind::DecompressionFailed;
            break;
        }
        if (produced > left) {
            v.error = SkpErrorKind::UnexpectedDecompressedSize;
            break;
        }
        consumed += used;
        written += produced;
        if (status == Z_STREAM_END) {
            if (consumed != input.size())
                v.error = SkpErrorKind::DecompressionFailed;
            else if (written != expected)
                v.error = SkpErrorKind::UnexpectedDecompressedSize;
            else
                ++v.asks;
            break;
        }
    }
    inflateEnd(&stream);
    if (v.error) v.bytes.clear();
    return v;
}

Verdict our_verdict(const Bytes& input, std::uint64_t expected, std::uint32_t crc, bool releasable) {
    writer::Member member{.name = "m", .data = {}, .storage = writer::Storage::Deflated};
    member.stored_bytes = input;
    member.uncompressed_size = expected;
    member.crc32 = crc;
    const Bytes file = korvel_testkit::skp::packaged(writer::build({member}));
    const auto header = korvel_skp::header::read_header(file);
    FUZZ_CHECK(header.has_value());
    const auto archive = zip::open_archive(*header);
    FUZZ_CHECK(archive.has_value());
    Verdict v;
    zip::ExtractionBudget budget{[&] { return ++v.asks, false; }, std::uint64_t{1} << 30};
    if (releasable) {
        auto bytes = zip::extract_entry_releasable(*archive, 0, budget);
        if (bytes)
            v.bytes.assign(bytes->bytes().begin(), bytes->bytes().end());
        else
            v.error = bytes.error();
    } else {
        auto bytes = zip::extract_entry(*archive, 0, budget);
        if (bytes)
            v.bytes = std::move(*bytes);
        else
            v.error = bytes.error();
    }
    return v;
}

Bytes compress(const std::uint8_t* data, std::size_t size, int level, int strategy, int window) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -window, 8, strategy) != Z_OK) std::abort();
    Bytes out(deflateBound(&stream, static_cast<uLong>(size)) + 64);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Bytes stream;
    std::uint64_t declared = 0;
    bool releasable = false;
    if (data[0] & 1) {
        declared = (data[1] | data[2] << 8 | data[3] << 16) & 0xFFFFF;
        releasable = data[0] & 2;
        stream.assign(data + 4, data + size);
    } else {
        if (size < 6) return 0;
        const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
        const unsigned damage = (data[0] >> 1) & 7;
        const std::size_t head = 6 + 3 * damage;
        if (size < head) return 0;
        // The text repeated up to 32 times, so that streams run over several steps.
        const unsigned repeats = 1 + (data[5] >> 1) % 32;
        Bytes text;
        for (unsigned i = 0; i < repeats; ++i) text.insert(text.end(), data + head, data + size);
        const std::size_t plain = text.size();
        stream = compress(text.data(), plain, data[1] % 10, strategies[data[2] % 5], 9 + data[3] % 7);
        const int delta = data[4] % 3 - 1;
        declared = plain == 0 && delta < 0 ? 0 : plain + static_cast<std::uint64_t>(delta + 1) - 1;
        releasable = data[5] & 1;
        for (unsigned i = 0; i < damage && !stream.empty(); ++i) {
            const std::uint8_t* op = data + 6 + 3 * i;
            const std::size_t at = (op[0] | op[1] << 8) % stream.size();
            switch (op[2] & 3) {
            case 0: stream[at] ^= static_cast<std::uint8_t>(1u << (op[2] >> 5)); break;
            case 1: stream[at] = op[2]; break;
            case 2: stream.resize(at); break;
            default: stream.push_back(op[2]); break;
            }
        }
    }
    // An empty member is not decoded (the directory check refuses or accepts it first).
    if (stream.empty()) return 0;
    const Verdict want = zlib_verdict(stream, declared);
    const std::uint32_t crc = want.error ? 0 : writer::crc32(want.bytes);
    const Verdict got = our_verdict(stream, declared, crc, releasable);
    if (!(got == want)) korvel_fuzz::check_failed("reader agrees with zlib", __FILE__, __LINE__, "zlib: " + describe(want) + "; reader: " + describe(got));
    return 0;
}
