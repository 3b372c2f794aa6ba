#pragma once
// The byte source of a ZRES store and the one bounded range read every store reader uses: a range
// outside the source is refused, no single read takes more than 128 MiB, nothing is allocated
// before both are checked, and cancellation and the source's own check run before and after every
// 64 KiB step, so a source that changes under the reader is noticed within one step.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "korvel_zres/error.hpp"

namespace korvel_zres {

// Answers true when loading should stop.
using Cancel = std::function<bool()>;

namespace source {

namespace limits {
inline constexpr std::uint64_t range_bytes = 0x8000000;  // 128 MiB
inline constexpr std::uint64_t step_bytes = 0x10000;     // 64 KiB
}  // namespace limits

class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t len() const = 0;
    // Success while the source can still be trusted: SourceChanged once the file behind it
    // changed, Io when it cannot be inspected.
    virtual Result<void> check() = 0;
    // The bytes [start, end) without copying, valid while the source lives, or none when the
    // source cannot lend them.
    virtual std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t start, std::uint64_t end) const = 0;
    // Fills the whole buffer from `offset`.
    virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

// Bytes that are either lent by the source or owned.
struct RangeBytes {
    std::optional<std::span<const std::uint8_t>> borrowed;
    Bytes owned;

    std::span<const std::uint8_t> view() const { return borrowed ? *borrowed : std::span<const std::uint8_t>(owned); }
};

// "ZRES loading canceled" (Cancelled) when the callback answers true.
Result<void> ensure_not_canceled(const Cancel& cancel);
// Cancellation, then the source's check.
Result<void> ensure_current(Source& source, const Cancel& cancel);

// The bytes [start, end) of the source as an owned buffer.
Result<Bytes> read_range(Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel);
// The same range lent by the source when it can, else read.
Result<RangeBytes> borrow_range(Source& source, std::uint64_t start, std::uint64_t end, const Cancel& cancel);

}  // namespace source
}  // namespace korvel_zres
