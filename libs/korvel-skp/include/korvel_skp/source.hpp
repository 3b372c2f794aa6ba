#pragma once
// What the caller hands the SketchUp reader: the file as a byte source, the six reading budgets
// and the question whether to stop.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "korvel_skp/error.hpp"

namespace korvel_skp {

// The reading budgets, in the order the caller passes them.
struct SkpBudgets {
    std::uint64_t file_bytes = 67'108'864;
    // The output budget of thumbnail extraction (4 MiB for a preview, 16 MiB when a model is
    // prepared); no stage of model reading looks at it.
    std::uint64_t spare_limit = 16'777'216;
    std::uint64_t decoded_bytes = 268'435'456;
    std::uint64_t placements = 1'000'000;
    std::uint64_t placement_nodes = 1'000'000;
    std::uint64_t vertices = 16'777'216;
    // The records of a packaged model's record trees, all trees together.
    std::uint64_t record_nodes = 16'000'000;
    // The most threads one reading may use, the caller's included: 1 keeps the whole reading on
    // the caller's thread; 0 lets the reader take what helps. The result is the same either way.
    std::uint32_t threads = 0;
};

// Answers true when the work must stop; asked at fixed points only.
using SkpCancel = std::function<bool()>;

// The file being read. Reads name their absolute range; the source keeps no position.
class SkpSource {
public:
    virtual ~SkpSource() = default;
    virtual std::uint64_t length() const = 0;
    // Succeeds while the data is what was opened; otherwise a failure of kind Io or SourceChanged.
    virtual std::expected<void, SkpFailure> check_unchanged() const = 0;
    // Fills the whole of `into` from `offset`, or fails.
    virtual std::expected<void, SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

}  // namespace korvel_skp
