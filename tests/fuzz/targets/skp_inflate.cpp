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
#include "korvel_testkit/inflate_verdicts.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace zip = korvel_skp::zip;
namespace writer = korvel_testkit::zip;
using korvel_skp::SkpErrorKind;
using korvel_testkit::Bytes;

namespace {

using Verdict = korvel_testkit::zip::ExtractionVerdict;
using korvel_testkit::zip::describe;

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
    const Verdict want = korvel_testkit::zip::zlib_extraction(stream, declared);
    const std::uint32_t crc = want.error ? 0 : writer::crc32(want.bytes);
    const Verdict got = korvel_testkit::zip::reader_extraction(stream, declared, crc, releasable);
    if (!(got == want)) korvel_fuzz::check_failed("reader agrees with zlib", __FILE__, __LINE__, "zlib: " + describe(want) + "; reader: " + describe(got));
    return 0;
}
