#pragma once
// A byte source over bytes held in memory, for reader tests: it counts every call, can be
// switched to "changed" (every later check fails as a replaced file would), and can fail its
// reads on request.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_testkit {

class MemorySource final : public korvel_vuve::source::ByteSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t len() const override;
    korvel_vuve::VuveResult<void> ensure_unchanged() const override;
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;

    // From now on every check and read fails with SourceChanged (false puts it back).
    void set_changed(bool changed) { changed_.store(changed); }
    // The source changes once this many more checks have succeeded; with Cancelled, its checks
    // answer that the work was cancelled instead.
    void change_after_checks(std::uint64_t checks,
                             korvel_vuve::VuveErrorKind kind = korvel_vuve::VuveErrorKind::SourceChanged) {
        tripped_ = false;
        trip_kind_ = kind;
        change_after_ = static_cast<std::int64_t>(checks);
    }
    // Reads fail with `error` (none puts reads back).
    void fail_reads(std::optional<korvel_vuve::VuveError> error);

    const Bytes& bytes() const { return bytes_; }
    std::uint64_t len_calls() const { return len_calls_.load(); }
    std::uint64_t check_calls() const { return check_calls_.load(); }
    std::uint64_t read_calls() const { return read_calls_.load(); }
    std::uint64_t bytes_read() const { return bytes_read_.load(); }
    void reset_counters();

    static constexpr std::string_view changed_text = "memory source changed";
    static constexpr std::string_view cancelled_text = "memory source cancelled";

private:
    Bytes bytes_;
    std::atomic<bool> changed_{false};
    mutable std::atomic<std::int64_t> change_after_{-1};
    mutable std::mutex failure_lock_;
    std::optional<korvel_vuve::VuveError> read_failure_;
    mutable std::atomic<std::uint64_t> len_calls_{0};
    mutable std::atomic<std::uint64_t> check_calls_{0};
    mutable std::atomic<std::uint64_t> read_calls_{0};
    mutable std::atomic<std::uint64_t> bytes_read_{0};
    mutable std::atomic<bool> tripped_{false};
    std::atomic<korvel_vuve::VuveErrorKind> trip_kind_{korvel_vuve::VuveErrorKind::SourceChanged};
};

}  // namespace korvel_testkit
