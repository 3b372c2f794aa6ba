/*
 * Serves reads from a byte buffer while counting calls and letting tests inject changes,
 * cancellation and read errors. read_exact_at first calls ensure_unchanged, so a read also counts
 * as a check and uses up the countdown. Injected errors come before the range test.
 */
#include "korvel_testkit/memory_source.hpp"

#include <algorithm>

namespace korvel_testkit {

using korvel_vuve::VuveErrorKind;

std::uint64_t MemorySource::len() const {
    ++len_calls_;
    return bytes_.size();
}

korvel_vuve::VuveResult<void> MemorySource::ensure_unchanged() const {
    ++check_calls_;
    // change_after_ is the number of checks that still pass: 2 lets two through and trips the
    // third. A negative value means no countdown is running.
    if (!tripped_.load() && change_after_.load() >= 0 && change_after_.fetch_sub(1) <= 0) tripped_.store(true);
    if (changed_.load()) return std::unexpected(korvel_vuve::vuve_error(VuveErrorKind::SourceChanged, std::string(changed_text)));
    if (tripped_.load()) {
        const auto kind = trip_kind_.load();
        return std::unexpected(korvel_vuve::vuve_error(
            kind, std::string(kind == VuveErrorKind::Cancelled ? cancelled_text : changed_text)));
    }
    return {};
}

korvel_vuve::VuveResult<void> MemorySource::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    ++read_calls_;
    if (auto unchanged = ensure_unchanged(); !unchanged) return unchanged;
    {
        std::lock_guard guard(failure_lock_);
        if (read_failure_) return std::unexpected(*read_failure_);
    }
    // Testing against UINT64_MAX - offset first keeps the sum from wrapping.
    if (buffer.size() > UINT64_MAX - offset || offset + buffer.size() > bytes_.size())
        return std::unexpected(korvel_vuve::vuve_error(VuveErrorKind::Malformed, "memory read outside source range"));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    bytes_read_ += buffer.size();
    return {};
}

void MemorySource::fail_reads(std::optional<korvel_vuve::VuveError> error) {
    std::lock_guard guard(failure_lock_);
    read_failure_ = std::move(error);
}

// Clears counters only; a trip or an injected failure stays in force.
void MemorySource::reset_counters() {
    len_calls_ = 0;
    check_calls_ = 0;
    read_calls_ = 0;
    bytes_read_ = 0;
}

}  // namespace korvel_testkit
