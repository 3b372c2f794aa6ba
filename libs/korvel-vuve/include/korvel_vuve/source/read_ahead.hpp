#pragma once
// The reads of one piece of work (opening a package, building its catalog) through a bounded
// read-ahead window. A package holds up to 100,000 members whose signatures, nested indexes and
// small XML documents lie next to each other; reading each of them on its own costs a system
// call for the bytes and several for the checks around them. Here the work asks for a region
// once (`load`), the window takes it in one read of up to 256 KiB, and the small reads inside it
// are answered from memory. The window is small enough to stay in the processor's cache while
// they are, and to cost little fresh memory; a larger one took no fewer bytes from the file.
//
// Change detection is that of every read: each read of the source is a batch bracketed by
// checks of the source, the check before it being the one after the previous batch when nothing
// was read in between. A batch whose check fails hands out nothing of what it read, and the
// window is dropped. Every byte handed out was therefore read while the source was the one that
// was opened, and a replacement, rewrite or truncation during a read fails the read.
//
// Sources that do not read in batches (bytes in memory) are read range by range through
// `read_range`, exactly as without the window: `load` and `retain` do nothing for them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::source {

namespace limits {
inline constexpr std::uint64_t read_ahead_bytes = 262'144;
}

class ReadAhead {
public:
    // `retain_budget` bounds the bytes that `retain` may keep.
    explicit ReadAhead(const ByteSource& source, std::uint64_t retain_budget = 0,
                       std::uint64_t capacity = limits::read_ahead_bytes);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    const ByteSource& source() const { return *source_; }
    std::uint64_t len() const { return length_; }
    // The window's size: the given capacity, or the whole source when that is smaller.
    std::uint64_t capacity() const { return capacity_; }

    // Makes [start, end) resident when it fits in the window and is not already: the window is
    // refilled from `start` (from further back near the end of the source, so that it stays
    // full). A range that does not fit, or lies outside the source, is left to `read`.
    VuveResult<void> load(std::uint64_t start, std::uint64_t end);

    // The bytes [start, end) with the checks and texts of `read_range` (bounds, then budget, then
    // allocation): from a retained copy or the window when resident, else by one read of exactly
    // that range.
    VuveResult<Bytes> read(std::uint64_t start, std::uint64_t end, std::uint64_t budget);
    // The same bytes without a copy of their own: the view holds until the next `load` or `view`.
    VuveResult<std::span<const std::uint8_t>> view(std::uint64_t start, std::uint64_t end, std::uint64_t budget);

    // The bytes [start, end) when the window holds them, with neither a read nor a copy: they
    // were checked when the window took them, and stay valid until a `load` refills the window
    // (a `load` of a range that is resident leaves it as it is).
    std::optional<std::span<const std::uint8_t>> in_window(std::uint64_t start, std::uint64_t end) const;

    // Keeps a copy of [start, end) for later reads, when it is resident and the retain budget
    // has room; the bytes were checked when the window took them. Whether a copy is kept.
    bool retain(std::uint64_t start, std::uint64_t end);
    // What `retain` may still keep.
    std::uint64_t retain_budget() const { return retain_budget_; }
    // Takes over the copies that `other` (a reading of the same source) retained, as far as the
    // retain budget has room; `other` keeps the rest.
    void adopt_retained(ReadAhead& other);

    // The check that ends the work: the source is still the one that was opened.
    VuveResult<void> finish();

    // Reads made of the source (window fills and direct reads) and checks of the source.
    std::uint64_t source_reads() const { return source_reads_; }
    std::uint64_t source_checks() const { return source_checks_; }

private:
    bool resident(std::uint64_t start, std::uint64_t end) const;
    // The bytes when the window or a retained copy holds them.
    std::optional<std::span<const std::uint8_t>> held(std::uint64_t start, std::uint64_t end) const;
    // The checks of `read_range` before any byte is read: bounds, then budget.
    VuveResult<void> admit(std::uint64_t start, std::uint64_t end, std::uint64_t budget) const;
    // One batch of one read: the check before (unless the last thing done was a check), the
    // read, the check after; a failed check wins over a failed read.
    VuveResult<void> batch_read(std::uint64_t offset, std::span<std::uint8_t> into);
    VuveResult<void> check();

    const ByteSource* source_;
    std::uint64_t length_;
    std::uint64_t capacity_;
    bool batched_;
    Bytes window_;
    Bytes scratch_;  // the bytes of the last view that the window did not hold
    std::uint64_t window_start_ = 0;
    std::uint64_t window_end_ = 0;
    bool checked_ = false;  // the source was checked and nothing was read since
    std::map<std::uint64_t, Bytes> retained_;
    std::uint64_t retain_budget_;
    std::uint64_t source_reads_ = 0;
    std::uint64_t source_checks_ = 0;
};

// The bytes of one container member read through `reads`; a failure names the member's path,
// as `read_member_bytes` over the source does.
VuveResult<Bytes> read_member_bytes(ReadAhead& reads, const BxpkMember& member, std::uint64_t budget);

}  // namespace korvel_vuve::source
