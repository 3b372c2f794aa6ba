#pragma once
// A byte source over bytes in memory that reads in batches, as a project file does: a read of a
// batch skips its own check and the reader checks before and after. It counts reads and checks,
// and can be made to change once a given number of batch reads have been made; from then on
// every check fails and its bytes are turned over, so that a reader that used bytes read after
// the change would see other bytes than those opened.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_testkit {

class BatchedSource final : public korvel_vuve::source::ByteSource {
public:
    explicit BatchedSource(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t len() const override { return bytes_.size(); }
    korvel_vuve::VuveResult<void> ensure_unchanged() const override;
    // Checked before and after, as a file's read is.
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;
    bool reads_in_batches() const override { return true; }
    korvel_vuve::VuveResult<void> read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const override;

    // The source changes while the n-th batch read from now is made (0: at once; none: never).
    void change_during_read(std::optional<std::uint64_t> n);

    std::uint64_t batch_reads() const { return batch_reads_; }
    std::uint64_t bytes_read() const { return bytes_read_; }
    std::uint64_t checks() const { return checks_; }
    bool changed() const { return changed_; }

    static constexpr std::string_view changed_text = "batched source changed";

private:
    korvel_vuve::VuveResult<void> copy(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    void change_now() const;

    mutable Bytes bytes_;
    mutable bool changed_ = false;
    mutable std::optional<std::uint64_t> change_at_;
    mutable std::uint64_t batch_reads_ = 0;
    mutable std::uint64_t bytes_read_ = 0;
    mutable std::uint64_t checks_ = 0;
};

}  // namespace korvel_testkit
