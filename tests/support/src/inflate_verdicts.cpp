/*
 * Extracts one raw deflate stream in two ways and reports each as a verdict: the bytes or an
 * error, and how many asks were made. zlib_extraction drives zlib in its own loop and counts asks
 * by hand. reader_extraction packs the stream into an archive, runs the korvel_skp reader on it
 * and counts calls to the budget callback. On error both leave the bytes empty, and describe turns
 * a verdict into text.
 */
#include "korvel_testkit/inflate_verdicts.hpp"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace korvel_testkit::zip {

std::string describe(const ExtractionVerdict& v) {
    return (v.error ? std::string(korvel_skp::text_of(*v.error)) : "extracted " + std::to_string(v.bytes.size()) + " bytes") +
           ", " + std::to_string(v.asks) + " asks";
}

// Asks are counted once up front, once per round and once more on success. For 20,000 expected
// bytes, full rounds ask for 16,384 and then 3,616; if the stream end shows only in a third round,
// the total is 1 + 3 + 1 = 5.
ExtractionVerdict zlib_extraction(const Bytes& input, std::uint64_t expected) {
    using korvel_skp::SkpErrorKind;
    ExtractionVerdict v;
    v.asks = 1;
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib header or checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
    v.bytes.resize(expected);
    std::uint8_t beyond = 0;
    std::uint64_t written = 0, consumed = 0;
    for (;;) {
        ++v.asks;
        const std::uint64_t left = expected - written;
        // When all expected bytes are written, one more is asked for into beyond. This lets the
        // stream report its end, or shows that it is too long, without writing past v.bytes.
        const auto ask = static_cast<uInt>(left == 0 ? 1 : std::min<std::uint64_t>(16'384, left));
        stream.next_in = const_cast<Bytef*>(input.data() + consumed);
        stream.avail_in = static_cast<uInt>(input.size() - consumed);
        stream.next_out = left == 0 ? &beyond : v.bytes.data() + written;
        stream.avail_out = ask;
        const uInt offered = stream.avail_in;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::uint64_t used = offered - stream.avail_in, produced = ask - stream.avail_out;
        // A round that neither reads nor writes means the input is cut short. Treating it as a
        // failure also keeps the loop from spinning.
        if ((status != Z_OK && status != Z_STREAM_END) || (status != Z_STREAM_END && used == 0 && produced == 0)) {
            v.error = SkpErrorKind::DecompressionFailed;
            break;
        }
        // Possible only when left is 0, since otherwise no more than left is asked for.
        if (produced > left) {
            v.error = SkpErrorKind::UnexpectedDecompressedSize;
            break;
        }
        consumed += used;
        written += produced;
        if (status == Z_STREAM_END) {
            // Unused input is tested before the size, so a stream with both faults is reported as
            // DecompressionFailed.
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

// The size and checksum go into the archive as given, so they may contradict the stream. Trouble
// opening the built package throws; only extraction errors go into the verdict.
ExtractionVerdict reader_extraction(const Bytes& input, std::uint64_t expected, std::uint32_t crc, bool releasable) {
    namespace reader = korvel_skp::zip;
    Member member{.name = "m", .data = {}, .storage = Storage::Deflated};
    member.stored_bytes = input;
    member.uncompressed_size = expected;
    member.crc32 = crc;
    const Bytes file = korvel_testkit::skp::packaged(build({member}));
    const auto header = korvel_skp::header::read_header(file);
    if (!header) throw std::runtime_error("the written package has no header");
    const auto archive = reader::open_archive(*header);
    if (!archive) throw std::runtime_error("the written package does not open");
    ExtractionVerdict v;
    // The callback adds one to the count and then returns false, through the comma operator.
    reader::ExtractionBudget budget{[&] { return ++v.asks, false; }, std::uint64_t{1} << 30};
    if (releasable) {
        auto bytes = reader::extract_entry_releasable(*archive, 0, budget);
        if (bytes)
            v.bytes.assign(bytes->bytes().begin(), bytes->bytes().end());
        else
            v.error = bytes.error();
    } else {
        auto bytes = reader::extract_entry(*archive, 0, budget);
        if (bytes)
            v.bytes = std::move(*bytes);
        else
            v.error = bytes.error();
    }
    return v;
}

}  // namespace korvel_testkit::zip
