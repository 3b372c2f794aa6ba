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

// The input between guard bytes, and the one check every guarded source makes of a read.
class GuardedBytes {
public:
    static constexpr std::uint64_t guard_bytes = 64;

    GuardedBytes(const std::uint8_t* data, std::size_t size) : bytes_(size + 2 * guard_bytes, 0x5A) {
        std::fill_n(bytes_.begin(), guard_bytes, 0xA5);
        std::copy_n(data, size, bytes_.begin() + guard_bytes);
    }

    // Where the input lies in the source.
    std::uint64_t start() const { return guard_bytes; }
    std::uint64_t end() const { return bytes_.size() - guard_bytes; }
    std::uint64_t size() const { return bytes_.size(); }

    // Copies [offset, offset + buffer size), which must lie inside the input.
    void copy(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
        FUZZ_CHECK_MSG(offset >= start() && buffer.size() <= end() - std::min(offset, end()),
                       "read of " + std::to_string(buffer.size()) + " bytes at " + std::to_string(offset) +
                           " outside [" + std::to_string(start()) + ", " + std::to_string(end()) + ")");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    }
    std::span<const std::uint8_t> view(std::uint64_t a, std::uint64_t b) const {
        return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    }

private:
    std::vector<std::uint8_t> bytes_;
};

class GuardedSource final : public korvel_vuve::source::ByteSource {
public:
    static constexpr std::uint64_t guard_bytes = GuardedBytes::guard_bytes;

    GuardedSource(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    std::uint64_t start() const { return bytes_.start(); }
    std::uint64_t end() const { return bytes_.end(); }

    std::uint64_t len() const override { return bytes_.size(); }
    korvel_vuve::VuveResult<void> ensure_unchanged() const override { return {}; }
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        bytes_.copy(offset, buffer);
        return {};
    }

private:
    GuardedBytes bytes_;
};

}  // namespace korvel_fuzz
