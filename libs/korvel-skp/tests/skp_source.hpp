#pragma once
// A SketchUp byte source over bytes in memory for the reader tests: it counts its calls and can
// be told to fail a check or a read, or to report a change after some checks.

#include <cstring>
#include <optional>

#include "korvel_skp/source.hpp"
#include "korvel_testkit/testkit.hpp"

namespace skp_test {

class BytesSource final : public korvel_skp::SkpSource {
public:
    explicit BytesSource(korvel_testkit::Bytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t length() const override { return claimed_length.value_or(bytes_.size()); }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override {
        ++checks;
        if (change_after_checks && checks > *change_after_checks)
            return std::unexpected(korvel_skp::SkpFailure{korvel_skp::SkpFailureKind::SourceChanged, "source changed"});
        return {};
    }
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        ++reads;
        bytes_read += into.size();
        if (read_failure) return std::unexpected(*read_failure);
        if (offset > bytes_.size() || bytes_.size() - offset < into.size())
            return std::unexpected(korvel_skp::SkpFailure{korvel_skp::SkpFailureKind::Io, "read past the end"});
        if (!into.empty()) std::memcpy(into.data(), bytes_.data() + offset, into.size());
        return {};
    }

    std::optional<std::uint64_t> claimed_length;  // a length other than the bytes held
    std::optional<std::uint64_t> change_after_checks;
    std::optional<korvel_skp::SkpFailure> read_failure;
    mutable std::uint64_t checks = 0;
    mutable std::uint64_t reads = 0;
    mutable std::uint64_t bytes_read = 0;

private:
    korvel_testkit::Bytes bytes_;
};

}  // namespace skp_test
