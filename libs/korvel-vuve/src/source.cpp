/*
 * Reads byte ranges from a source and streams the entire source to a sink in chunks, checking
 * around the reads that the source has not changed. Member reads are routed through the range
 * reader, so they inherit its bounds, budget and change checks.
 */
#include "korvel_vuve/source.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "source/reading.hpp"

namespace korvel_vuve::source {

namespace {

constexpr std::string_view fingerprint_canceled = "Source fingerprint canceled";

using detail::allocate;

}  // namespace

VuveResult<Bytes> read_range(const ByteSource& source, std::uint64_t start, std::uint64_t end,
                             std::uint64_t budget) {
    TRY(source.ensure_unchanged());
    // The order test comes first and keeps `end - start` below from wrapping. Both bounds are
    // settled before memory is allocated.
    if (end < start || end > source.len())
        return std::unexpected(vuve_error(VuveErrorKind::Malformed, "source range outside input"));
    if (end - start > budget)
        return std::unexpected(vuve_error(VuveErrorKind::ResourceLimit, "source range exceeds byte input budget"));
    auto buffer = allocate(end - start);
    if (!buffer)
        return std::unexpected(
            vuve_error(VuveErrorKind::ResourceLimit, "cannot allocate source range: " + buffer.error()));
    // An empty range is still read, so the source sees every request.
    TRY(source.read_exact_at(start, *buffer));
    // A change during the read makes the bytes unreliable, so the buffer is dropped and the error
    // returned instead.
    TRY(source.ensure_unchanged());
    return std::move(*buffer);
}

VuveResult<Bytes> read_member_bytes(const ByteSource& source, const BxpkMember& member, std::uint64_t budget) {
    return detail::member_bytes(source, member, budget, [&source](std::uint64_t start, std::uint64_t end, std::uint64_t b) {
        return read_range(source, start, end, b);
    });
}

VuveResult<void> fingerprint(const ByteSource& source, const FingerprintSink& sink, const CancelProbe& cancel) {
    TRY(source.ensure_unchanged());
    // One buffer serves all chunks. The sink must finish with a chunk before it returns, because
    // the next read overwrites it.
    auto buffer = allocate(limits::fingerprint_chunk);
    if (!buffer) return std::unexpected(vuve_error(VuveErrorKind::ResourceLimit, buffer.error()));
    const std::uint64_t length = source.len();
    for (std::uint64_t offset = 0; offset < length;) {
        TRY(model::check_canceled(cancel, fingerprint_canceled));
        // The last chunk is cut to what remains: a length of 10 in chunks of 4 is read as 4, 4 and
        // 2.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(limits::fingerprint_chunk, length - offset));
        const std::span<std::uint8_t> chunk(buffer->data(), size);
        // The check after each chunk is the one before the next, so a source that reads in
        // batches skips the checks of its own read.
        TRY(source.reads_in_batches() ? source.read_in_batch(offset, chunk) : source.read_exact_at(offset, chunk));
        // Placed before the sink, so a chunk read from a changed source is not passed on.
        TRY(source.ensure_unchanged());
        TRY(sink(chunk));
        offset += size;
    }
    // Catches a change made while the sink handled the last chunk; the line after does the same
    // for a late cancel.
    TRY(source.ensure_unchanged());
    TRY(model::check_canceled(cancel, fingerprint_canceled));
    return {};
}

}  // namespace korvel_vuve::source
