/*
 * Serves reads from an in-memory byte buffer and can make that buffer change part-way through a
 * run of reads. A single read checks for the change before and after copying, while a batch read
 * copies unchecked, so a batch's caller learns of a change through ensure_unchanged.
 */
#include "korvel_testkit/batched_source.hpp"

#include <algorithm>

namespace korvel_testkit {

using korvel_vuve::VuveErrorKind;

korvel_vuve::VuveResult<void> BatchedSource::ensure_unchanged() const {
    ++checks_;
    if (changed_) return std::unexpected(korvel_vuve::vuve_error(VuveErrorKind::SourceChanged, std::string(changed_text)));
    return {};
}

korvel_vuve::VuveResult<void> BatchedSource::copy(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    // The first comparison keeps offset + size from wrapping past 64 bits and passing the range
    // test.
    if (buffer.size() > UINT64_MAX - offset || offset + buffer.size() > bytes_.size())
        return std::unexpected(korvel_vuve::vuve_error(VuveErrorKind::Malformed, "batched read outside source range"));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    bytes_read_ += buffer.size();
    return {};
}

korvel_vuve::VuveResult<void> BatchedSource::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (auto unchanged = ensure_unchanged(); !unchanged) return unchanged;
    auto read = copy(offset, buffer);
    // A change found here wins over the copy's own result, including a range error.
    if (auto unchanged = ensure_unchanged(); !unchanged) return unchanged;
    return read;
}

korvel_vuve::VuveResult<void> BatchedSource::read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    ++batch_reads_;
    // With a count of 3, two batch reads copy the original bytes and the third inverts them before
    // copying. The counter then rests at 0, which the > 0 test skips.
    if (change_at_ && *change_at_ > 0 && --*change_at_ == 0) change_now();
    return copy(offset, buffer);
}

void BatchedSource::change_during_read(std::optional<std::uint64_t> n) {
    change_at_ = n;
    if (n == 0) change_now();
}

void BatchedSource::change_now() const {
    if (changed_) return;
    changed_ = true;
    for (auto& b : bytes_) b = static_cast<std::uint8_t>(~b);
}

}  // namespace korvel_testkit
