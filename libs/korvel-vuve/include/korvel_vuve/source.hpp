#pragma once
// How every VUVe reader reaches the bytes of a project: one narrow random-access contract,
// `source::ByteSource`, and the bounded reads built on it. Readers never keep a handle or a
// cursor of their own; each read names its absolute range and its byte budget, and is bracketed
// by a check that the source has not changed since it was opened.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve {

struct BxpkMember;

// Answers whether the work it was handed to has been cancelled; consulted between steps through
// `model::check_canceled`.
class CancelProbe {
public:
    virtual ~CancelProbe() = default;
    virtual bool is_cancelled() const = 0;
};

// A probe that never cancels, for callers without cancellation.
class NeverCancelled final : public CancelProbe {
public:
    bool is_cancelled() const override { return false; }
};

// Cancelled once the requester sets the shared flag; the flag must outlive the probe.
class FlagProbe final : public CancelProbe {
public:
    explicit FlagProbe(const std::atomic<bool>& flag) : flag_(flag) {}
    bool is_cancelled() const override { return flag_.load(std::memory_order_acquire); }

private:
    const std::atomic<bool>& flag_;
};

// Asks a callback, for callers whose cancellation is a question of their own.
class CallbackProbe final : public CancelProbe {
public:
    explicit CallbackProbe(std::function<bool()> ask) : ask_(std::move(ask)) {}
    bool is_cancelled() const override { return ask_ && ask_(); }

private:
    std::function<bool()> ask_;
};

// Receives the bytes of a source in order, chunk by chunk; a failure stops the stream.
using FingerprintSink = std::function<VuveResult<void>(std::span<const std::uint8_t>)>;

namespace source {

using Bytes = std::vector<std::uint8_t>;

// A random-access byte source, borrowed by every reader for the duration of a call. It keeps no
// position that callers could see, so it may serve several threads at once.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Total length in bytes; constant for the life of the source.
    virtual std::uint64_t len() const = 0;
    // Success while the underlying data is what was opened.
    virtual VuveResult<void> ensure_unchanged() const = 0;
    // Fills the whole buffer from `offset`, or fails.
    virtual VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;

    // Whether the source serves reads in batches: a read of a batch (`read_in_batch`) skips the
    // check of its own, and the reader checks the source before the first read of the batch and
    // after its last. A file does, since every check costs a system call; a source that does not
    // is read range by range, each read checked on its own.
    virtual bool reads_in_batches() const { return false; }
    // One read of a batch: fills the whole buffer from `offset` without checking the source. Only
    // asked of a source that reads in batches, and only between the checks that bracket the batch.
    virtual VuveResult<void> read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
        return read_exact_at(offset, buffer);
    }
    // Whether readers may read the source from several threads at once, each with checks of its
    // own. A file may; a source that counts or changes its reads as they come keeps them in one
    // thread's order.
    virtual bool reads_from_threads() const { return false; }
};

namespace limits {
inline constexpr std::size_t fingerprint_chunk = 65'536;
}

// The bytes [start, end) as an owned buffer of exactly that size, never more than `budget`.
// Bounds are checked before the budget, and allocation is fallible: an oversized request is a
// ResourceLimit failure, never an abort.
VuveResult<Bytes> read_range(const ByteSource& source, std::uint64_t start, std::uint64_t end,
                             std::uint64_t budget);

// The bytes of one container member; a failure names the member's path.
VuveResult<Bytes> read_member_bytes(const ByteSource& source, const BxpkMember& member, std::uint64_t budget);

// Streams every byte of the source, in order, into the sink through one 64 KiB buffer.
VuveResult<void> fingerprint(const ByteSource& source, const FingerprintSink& sink, const CancelProbe& cancel);

}  // namespace source
}  // namespace korvel_vuve
