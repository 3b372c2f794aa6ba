#pragma once
// The model store readers' byte sources over an input held between guard bytes (GuardedBytes): a
// read of any byte outside the input stops the run, even where the bytes exist. Nothing changes
// or cancels.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "guarded_source.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_fuzz {

class GuardedSdaSource final : public korvel_sda::Source {
public:
    explicit GuardedSdaSource(const GuardedBytes& bytes) : bytes_(bytes) {}
    std::uint64_t len() const override { return bytes_.size(); }
    korvel_sda::Result<void> checkpoint() override { return {}; }
    korvel_sda::Result<void> check_canceled() override { return {}; }
    korvel_sda::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        bytes_.copy(offset, buffer);
        return {};
    }

private:
    const GuardedBytes& bytes_;
};

// Lends its bytes when `lend` is set; a lent range must lie inside the input too.
class GuardedZresSource final : public korvel_zres::source::Source {
public:
    GuardedZresSource(const GuardedBytes& bytes, bool lend) : bytes_(bytes), lend_(lend) {}
    std::uint64_t len() const override { return bytes_.size(); }
    korvel_zres::Result<void> check() override { return {}; }
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t start, std::uint64_t end) const override {
        if (!lend_) return std::nullopt;
        FUZZ_CHECK(start >= bytes_.start() && start <= end && end <= bytes_.end());
        return bytes_.view(start, end);
    }
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        bytes_.copy(offset, buffer);
        return {};
    }

private:
    const GuardedBytes& bytes_;
    bool lend_;
};

}  // namespace korvel_fuzz
