#pragma once
// The input side of the streaming XML reader: the bytes of one directly stored member, read
// through the project's byte source in small pieces, and a buffered reader that lets at most a
// fixed number of bytes be taken for one XML token.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "korvel_base/io.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::xml::stream::input {

namespace limits {
inline constexpr std::size_t buffer_bytes = 8'192;
inline constexpr std::uint64_t token_budget = 2'097'152;
}  // namespace limits

// The bytes [start, end) of a source, read on request. A failed read keeps its VUVe failure so
// that the streaming reader can report it as the source gave it.
class MemberInput {
public:
    MemberInput(const source::ByteSource& source, const CancelProbe& cancel, std::uint64_t start, std::uint64_t end);

    // Reads up to `buffer.size()` bytes; 0 at the end of the member. A failure (cancellation or
    // a failed source read) is stored, replacing any stored before, and given back as an I/O
    // failure whose text is its diagnostic form; the position does not move.
    korvel_base::IoResult<std::size_t> read(std::span<std::uint8_t> buffer);

    std::uint64_t position() const { return position_; }
    const std::optional<VuveError>& failure() const { return failure_; }
    std::optional<VuveError> take_failure();

private:
    const source::ByteSource& source_;
    const CancelProbe& cancel_;
    std::uint64_t position_;
    std::uint64_t end_;
    std::optional<VuveError> failure_;
};

// A buffered reader over a member input or bytes in memory that lets at most `budget` bytes be
// consumed until the budget is set again.
class TokenBudgetReader {
public:
    TokenBudgetReader(MemberInput& input, std::size_t capacity);
    TokenBudgetReader(std::string_view memory, std::size_t capacity);

    // The unconsumed buffered bytes, at most the budget, refilling when all were consumed; empty
    // at the end of the input. Fails with "XML token buffer exhausted" when the budget is 0.
    korvel_base::IoResult<std::string_view> fill();
    // Marks `n` bytes of what fill gave as consumed.
    void consume(std::uint64_t n);
    void set_budget(std::uint64_t bytes) { budget_ = bytes; }
    std::uint64_t budget() const { return budget_; }

private:
    MemberInput* input_ = nullptr;
    std::string_view memory_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_;
    std::size_t read_position_ = 0;
    std::size_t fill_level_ = 0;
    std::uint64_t budget_ = 0;
};

}  // namespace korvel_vuve::xml::stream::input
