/*
 * Keeps one window of source bytes and copies of chosen ranges in memory, so that small reads
 * close together need not go to the source one by one. load fills the window and retain copies a
 * range out of it; read and view try the window, then the retained ranges, then the source. All
 * this works only for a source that reads in batches; for others, reads go straight through
 * read_range. Bytes served from memory are handed out without a new check, so finish makes a last
 * one.
 */
#include "korvel_vuve/source/read_ahead.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "source/reading.hpp"

namespace korvel_vuve::source {

ReadAhead::ReadAhead(const ByteSource& source, std::uint64_t retain_budget, std::uint64_t capacity)
    : source_(&source),
      length_(source.len()),
      capacity_(std::min(capacity, length_)),
      batched_(source.reads_in_batches()),
      retain_budget_(retain_budget) {}

bool ReadAhead::resident(std::uint64_t start, std::uint64_t end) const {
    // The last test makes an empty window hold nothing: with both ends 0, the range 0 to 0 would
    // pass the first two.
    return window_start_ <= start && end <= window_end_ && start < window_end_;
}

VuveResult<void> ReadAhead::check() {
    ++source_checks_;
    auto unchanged = source_->ensure_unchanged();
    checked_ = unchanged.has_value();
    return unchanged;
}

VuveResult<void> ReadAhead::batch_read(std::uint64_t offset, std::span<std::uint8_t> into) {
    // The check after one read also serves as the check before the next, so three successful reads
    // in a row from an unchecked start cost four checks, not six.
    if (!checked_) TRY(check());
    ++source_reads_;
    checked_ = false;
    auto read = source_->read_in_batch(offset, into);
    // Runs even when the read failed, so a changed source is reported ahead of the read error.
    TRY(check());
    return read;
}

// Only a hint: a range that is empty, out of bounds, too large or already resident is skipped with
// success, and the later read deals with it.
VuveResult<void> ReadAhead::load(std::uint64_t start, std::uint64_t end) {
    if (!batched_ || end <= start || end > length_ || end - start > capacity_ || resident(start, end)) return {};
    if (window_.size() != capacity_) {
        auto buffer = detail::allocate(capacity_);
        // Without a window every read is made on its own: slower, never wrong.
        if (!buffer) return {};
        window_ = std::move(*buffer);
    }
    // The window is filled to full capacity, so near the end it is moved back. With length 1000,
    // capacity 400 and start 900 it covers 600 to 1000.
    const std::uint64_t from = std::min(start, length_ - capacity_);
    // The read overwrites window_ in place. Emptying the bounds first keeps a failed read from
    // leaving half-replaced bytes marked as resident.
    window_start_ = window_end_ = 0;
    if (auto read = batch_read(from, window_); !read) return read;
    window_start_ = from;
    window_end_ = from + capacity_;
    return {};
}

std::optional<std::span<const std::uint8_t>> ReadAhead::in_window(std::uint64_t start, std::uint64_t end) const {
    if (!resident(start, end)) return std::nullopt;
    return std::span<const std::uint8_t>(window_).subspan(static_cast<std::size_t>(start - window_start_),
                                                          static_cast<std::size_t>(end - start));
}

std::optional<std::span<const std::uint8_t>> ReadAhead::held(std::uint64_t start, std::uint64_t end) const {
    if (auto bytes = in_window(start, end)) return bytes;
    if (retained_.empty()) return std::nullopt;
    // Finds the last retained range that begins at or before start. With ranges at 100 (50 bytes)
    // and 300, a request for 120 to 140 steps back from 300 to 100, and 40 <= 50 gives the 20
    // bytes from position 20.
    auto kept = retained_.upper_bound(start);
    if (kept == retained_.begin()) return std::nullopt;
    --kept;
    if (end - kept->first > kept->second.size()) return std::nullopt;
    return std::span<const std::uint8_t>(kept->second)
        .subspan(static_cast<std::size_t>(start - kept->first), static_cast<std::size_t>(end - start));
}

VuveResult<void> ReadAhead::admit(std::uint64_t start, std::uint64_t end, std::uint64_t budget) const {
    if (end < start || end > length_) return fail(VuveErrorKind::Malformed, "source range outside input");
    if (end - start > budget) return fail(VuveErrorKind::ResourceLimit, "source range exceeds byte input budget");
    return {};
}

VuveResult<Bytes> ReadAhead::read(std::uint64_t start, std::uint64_t end, std::uint64_t budget) {
    if (!batched_) return read_range(*source_, start, end, budget);
    TRY(admit(start, end, budget));
    auto buffer = detail::allocate(end - start);
    if (!buffer)
        return std::unexpected(vuve_error(VuveErrorKind::ResourceLimit, "cannot allocate source range: " + buffer.error()));
    if (start == end) return std::move(*buffer);
    if (const auto bytes = held(start, end)) {
        std::copy(bytes->begin(), bytes->end(), buffer->begin());
        return std::move(*buffer);
    }
    TRY(batch_read(start, *buffer));
    return std::move(*buffer);
}

// Unlike read, this gives a span into the window, a retained range or scratch_. A later load or
// view may overwrite those bytes, so the caller must be done with the span by then.
VuveResult<std::span<const std::uint8_t>> ReadAhead::view(std::uint64_t start, std::uint64_t end, std::uint64_t budget) {
    if (!batched_) {
        scratch_ = TRY(read_range(*source_, start, end, budget));
        return std::span<const std::uint8_t>(scratch_);
    }
    TRY(admit(start, end, budget));
    if (start == end) return std::span<const std::uint8_t>();
    if (const auto bytes = held(start, end)) return *bytes;
    auto buffer = detail::allocate(end - start);
    if (!buffer)
        return std::unexpected(vuve_error(VuveErrorKind::ResourceLimit, "cannot allocate source range: " + buffer.error()));
    scratch_ = std::move(*buffer);
    TRY(batch_read(start, scratch_));
    return std::span<const std::uint8_t>(scratch_);
}

bool ReadAhead::retain(std::uint64_t start, std::uint64_t end) {
    if (!batched_ || end <= start) return false;
    // A range already kept at this start is not extended: a longer request gets false, a shorter
    // one true without a charge to the budget.
    if (const auto kept = retained_.find(start); kept != retained_.end()) return end - start <= kept->second.size();
    if (!resident(start, end) || end - start > retain_budget_) return false;
    const auto from = window_.begin() + static_cast<std::ptrdiff_t>(start - window_start_);
    try {
        retained_.emplace(start, Bytes(from, from + static_cast<std::ptrdiff_t>(end - start)));
    } catch (const std::bad_alloc&) {
        return false;  // later reads of the range go to the source
    }
    retain_budget_ -= end - start;
    return true;
}

// Moves ranges over with their budget. Those that do not fit, or whose start is already kept here,
// stay with other. Keys are plain offsets, so both objects have to read the same source.
void ReadAhead::adopt_retained(ReadAhead& other) {
    for (auto kept = other.retained_.begin(); kept != other.retained_.end();) {
        const std::uint64_t size = kept->second.size();
        if (size > retain_budget_ || retained_.contains(kept->first)) {
            ++kept;
            continue;
        }
        retain_budget_ -= size;
        other.retain_budget_ += size;
        // kept++ steps on before extract takes the node away, which would leave the iterator
        // unusable in other. The bytes are moved with the node, not copied.
        retained_.insert(other.retained_.extract(kept++));
    }
}

VuveResult<void> ReadAhead::finish() {
    if (!batched_) return {};
    return check();
}

VuveResult<Bytes> read_member_bytes(ReadAhead& reads, const BxpkMember& member, std::uint64_t budget) {
    return detail::member_bytes(reads.source(), member, budget, [&reads](std::uint64_t start, std::uint64_t end, std::uint64_t b) {
        return reads.read(start, end, b);
    });
}

}  // namespace korvel_vuve::source
