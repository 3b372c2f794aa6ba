#pragma once
// A byte source held in memory for the reader tests, with failures and cancellation on request.

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "korvel_vuve/xml/stream_input.hpp"

namespace korvel_vuve::testing {

class MemorySource final : public xml::stream::input::RangedSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t len() const override { return bytes_.size(); }

    VuveResult<void> ensure_unchanged() const override {
        ++checks;
        if (changed_after_checks && checks > *changed_after_checks)
            return std::unexpected(vuve_error(VuveErrorKind::SourceChanged, "source file changed"));
        return {};
    }

    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        ++reads;
        if (fail_from_read && reads >= *fail_from_read) {
            VuveError failure = vuve_error(VuveErrorKind::Io, "read failed (os error 5) #" + std::to_string(reads));
            failure.path = {"pkg", "layout.xml"};
            failure.span = ByteSpan{1, 2};
            return std::unexpected(failure);
        }
        if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset)
            return std::unexpected(vuve_error(VuveErrorKind::Io, "read past the end"));
        if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
        return {};
    }

    mutable int checks = 0;
    mutable int reads = 0;
    std::optional<int> changed_after_checks;  // ensure_unchanged fails once it has run this often
    std::optional<int> fail_from_read;        // reads fail from this one (counted from 1) on

private:
    std::string bytes_;
};

// Cancels once it has been asked `after` times.
class CountingProbe final : public xml::stream::input::CancelProbe {
public:
    explicit CountingProbe(int after = -1) : after_(after) {}
    bool is_cancelled() const override {
        const int asked = ++asked_;
        return after_ >= 0 && asked > after_;
    }
    int asked() const { return asked_; }

private:
    int after_;
    mutable std::atomic<int> asked_{0};
};

}  // namespace korvel_vuve::testing
