/*
 * Streams one opened resource to a writer in pieces instead of returning it as one block.
 * spool_resource calls run, which sets up a SpoolReader over the payload and passes it to expand
 * for wrapped data or copy_raw for raw data; both pull their input through read_exact. No budget
 * is charged here, so that has to happen when the handle is opened. The writer receives pieces
 * before the last checks, so after an error the caller has to discard what was written.
 */
#include "korvel_zres/spool.hpp"

#include <algorithm>
#include <cstring>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_qlz/stream.hpp"

namespace korvel_zres::spool {

using korvel_base::fail;

SpoolReader::SpoolReader(source::Source& source, const Cancel& cancel, std::uint64_t position, std::uint64_t end)
    : source_(source), cancel_(cancel), position_(position), end_(end) {}

// Must succeed before read_exact is used. An empty range needs no buffer: asking for a byte then
// ends in the truncated error before the buffer is touched.
Result<void> SpoolReader::reserve() {
    const std::uint64_t payload = end_ > position_ ? end_ - position_ : 0;
    if (payload == 0) return {};
    if (auto sized = korvel_base::alloc::resize(buffer_, std::min(payload, limits::reader_bytes)); !sized)
        return fail(Error{ErrorKind::ResourceLimit, sized.error()});
    return {};
}

Result<void> SpoolReader::read_exact(std::span<std::uint8_t> into) {
    // The decoder asks for 1 to 8 bytes at a time, nearly always inside the buffer.
    if (cursor_ <= filled_ && into.size() <= filled_ - cursor_) {
        std::memcpy(into.data(), buffer_.data() + cursor_, into.size());
        cursor_ += into.size();
        return {};
    }
    // Takes what is left in the buffer and refills as often as needed: with 5 bytes left and 8
    // wanted, it copies 5, reads the next part of the range and copies 3.
    while (!into.empty()) {
        if (cursor_ == filled_) {
            TRY(source::ensure_current(source_, cancel_));
            if (position_ >= end_) return fail(Error{ErrorKind::Malformed, "truncated ZRES spool input"});
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - position_, buffer_.size()));
            TRY(source_.read_at(position_, std::span(buffer_).first(n)));
            // The counters move after the read has succeeded, so a failed read does not expose
            // bytes as filled.
            filled_ = n;
            position_ += n;
            cursor_ = 0;
            TRY(source::ensure_current(source_, cancel_));
        }
        if (cursor_ > filled_) return fail(Error{ErrorKind::Malformed, "invalid spool cursor"});
        const std::size_t n = std::min(filled_ - cursor_, into.size());
        std::memcpy(into.data(), buffer_.data() + cursor_, n);
        cursor_ += n;
        into = into.subspan(n);
    }
    return {};
}

namespace {

Result<std::uint64_t> expand(const ResourceHandle& handle, SpoolReader& reader, const Writer& writer,
                             const Cancel& cancel, std::uint64_t payload) {
    source::Source& source = *handle.source;
    return korvel_qlz::stream::decode_stream<Error>(
        payload, handle.decoded_len, [&](std::span<std::uint8_t> into) { return reader.read_exact(into); },
        [&](std::span<const std::uint8_t> piece) -> Result<void> {
            TRY(writer(piece));
            return source::ensure_current(source, cancel);
        },
        [&] { return source::ensure_not_canceled(cancel); });
}

Result<std::uint64_t> copy_raw(const ResourceHandle& handle, SpoolReader& reader, const Writer& writer,
                               const Cancel& cancel) {
    Bytes step;
    if (auto sized = korvel_base::alloc::resize(step, std::min(handle.decoded_len, limits::copy_step_bytes)); !sized)
        return fail(Error{ErrorKind::ResourceLimit, sized.error()});
    // For raw data decoded_len is the stored length from the probe, so the loop ends exactly at
    // the end of the range. With a length of zero the writer is not called and the result is 0.
    for (std::uint64_t left = handle.decoded_len; left > 0;) {
        const auto piece = std::span(step).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, step.size())));
        TRY(source::ensure_not_canceled(cancel));
        TRY(reader.read_exact(piece));
        TRY(writer(piece));
        TRY(source::ensure_current(*handle.source, cancel));
        left -= piece.size();
    }
    return handle.decoded_len;
}

Result<std::uint64_t> run(const ResourceHandle& handle, const Writer& writer, const Cancel& cancel) {
    // Wrapped payload starts behind the wrapper, and the decoder is given the payload length
    // without it.
    const std::uint64_t start = handle.entry.start + (handle.wrapped ? korvel_zres::limits::wrapper_bytes : 0);
    const std::uint64_t payload = handle.entry.end > start ? handle.entry.end - start : 0;
    SpoolReader reader(*handle.source, cancel, start, handle.entry.end);
    TRY(reader.reserve());
    const std::uint64_t written =
        handle.wrapped ? TRY(expand(handle, reader, writer, cancel, payload)) : TRY(copy_raw(handle, reader, writer, cancel));
    TRY(source::ensure_current(*handle.source, cancel));
    return written;
}

}  // namespace

Result<std::uint64_t> spool_resource(const ResourceHandle& handle, const Writer& writer, const Cancel& cancel) {
    auto written = run(handle, writer, cancel);
    if (!written) return fail(resource_failure(handle.entry.name, std::move(written).error()));
    return *written;
}

}  // namespace korvel_zres::spool
