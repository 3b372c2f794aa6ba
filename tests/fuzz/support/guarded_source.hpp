#pragma once
// A byte source that holds an input between guard bytes and stops the run when a reader reads
// any byte outside the range it was given: reading outside its member is a fault even where the
// bytes exist.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_fuzz {

class GuardedSource final : public korvel_vuve::source::ByteSource {
public:
    static constexpr std::uint64_t guard_bytes = 64;

    GuardedSource(const std::uint8_t* data, std::size_t size) : bytes_(size + 2 * guard_bytes, 0x5A) {
        std::fill_n(bytes_.begin(), guard_bytes, 0xA5);
        std::copy_n(data, size, bytes_.begin() + guard_bytes);
    }

    // Where the input lies in the source.
    std::uint64_t start() const { return guard_bytes; }
    std::uint64_t end() const { return bytes_.size() - guard_bytes; }

    std::uint64_t len() const override { return bytes_.size(); }
    korvel_vuve::VuveResult<void> ensure_unchanged() const override { return {}; }
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        FUZZ_CHECK_MSG(offset >= start() && buffer.size() <= end() - std::min(offset, end()),
                       "read of " + std::to_string(buffer.size()) + " bytes at " + std::to_string(offset) +
                           " outside [" + std::to_string(start()) + ", " + std::to_string(end()) + ")");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return {};
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace korvel_fuzz
