/*
 * Feeds XML bytes onward in bounded steps, from a range of a source or from text in memory.
 * MemberInput reads the range and keeps the full VuveError, because its IoResult carries just the
 * text. TokenBudgetReader buffers either input and limits what it hands out to budget_. Its caller
 * alternates fill() and consume(): without a consume(), fill() returns the same bytes again.
 */
#include "korvel_vuve/xml/stream_input.hpp"

#include <algorithm>
#include <cstring>

namespace korvel_vuve::xml::stream::input {

MemberInput::MemberInput(const source::ByteSource& source, const CancelProbe& cancel, std::uint64_t start,
                         std::uint64_t end)
    : source_(source), cancel_(cancel), position_(start), end_(end) {}

korvel_base::IoResult<std::size_t> MemberInput::read(std::span<std::uint8_t> buffer) {
    // A start at or past the end counts as an empty range, where a plain subtraction would wrap.
    const std::uint64_t left = position_ < end_ ? end_ - position_ : 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
    // End of range is reported before the cancel check and without touching the source.
    if (n == 0) return 0;
    VuveError failure;
    if (cancel_.is_cancelled()) {
        failure = vuve_error(VuveErrorKind::Cancelled, "XML metadata reading canceled");
    } else if (auto read = source_.read_exact_at(position_, buffer.first(n)); !read) {
        failure = std::move(read.error());
    } else {
        position_ += n;
        return n;
    }
    // The text is taken first, because the next line moves the error away.
    auto text = failure.diagnostic_text();
    failure_ = std::move(failure);
    return std::unexpected(korvel_base::IoError::other(std::move(text)));
}

std::optional<VuveError> MemberInput::take_failure() {
    auto failure = std::move(failure_);
    // A moved-from optional still holds a value, so without the reset a second call would return a
    // hollow error.
    failure_.reset();
    return failure;
}

TokenBudgetReader::TokenBudgetReader(MemberInput& input, std::size_t capacity)
    : input_(&input), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity) {}

TokenBudgetReader::TokenBudgetReader(std::string_view memory, std::size_t capacity)
    : memory_(memory), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity) {}

korvel_base::IoResult<std::string_view> TokenBudgetReader::fill() {
    // Tested before the buffer, so a spent budget is an error even at the end of the input.
    if (budget_ == 0) return std::unexpected(korvel_base::IoError::other("XML token buffer exhausted"));
    if (read_position_ >= fill_level_) {
        std::size_t got;
        if (input_) {
            auto read = input_->read(std::span<std::uint8_t>(buffer_.get(), capacity_));
            if (!read) return std::unexpected(std::move(read.error()));
            got = *read;
        } else {
            got = std::min(capacity_, memory_.size());
            if (got > 0) std::memcpy(buffer_.get(), memory_.data(), got);
            memory_.remove_prefix(got);
        }
        read_position_ = 0;
        fill_level_ = got;
    }
    // With 100 bytes buffered and a budget of 30, the view has 30 bytes. It points into buffer_,
    // so the next refill overwrites it.
    const auto available = std::min<std::uint64_t>(fill_level_ - read_position_, budget_);
    return std::string_view(reinterpret_cast<const char*>(buffer_.get()) + read_position_,
                            static_cast<std::size_t>(available));
}

void TokenBudgetReader::consume(std::uint64_t n) {
    budget_ = n >= budget_ ? 0 : budget_ - n;
    read_position_ = static_cast<std::size_t>(std::min<std::uint64_t>(fill_level_, read_position_ + n));
}

}  // namespace korvel_vuve::xml::stream::input
