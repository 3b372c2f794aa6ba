#pragma once
// The GPU completion clock that renderers share: the number of the frame being recorded, two
// progress counters that follow the frames whose GPU work has finished, and the keep-until
// counter up to which the renderer keeps a frame's resources. Resources that a frame in flight
// may still read are stamped with a marker; the memory behind them counts as free only once the
// marker is reached.
//
// The counters are atomics behind shared handles: any thread may read them or stamp markers
// without a lock; only the render step advances them.
#include <atomic>
#include <cstdint>
#include <memory>

namespace render {

// A handle to the shared counters; copies share them.
class CompletionCounters {
public:
    // The current frame number.
    std::uint64_t frame() const;
    // The progress counters: the first is the last frame whose GPU work has finished; the second
    // runs one ahead of it once that frame's resources have been retired.
    std::uint64_t first_progress() const;
    std::uint64_t second_progress() const;
    std::uint64_t keep_until() const;

    // A marker m is reached when min(first progress, second progress − 1) ≥ m, the
    // subtraction stopping at 0.
    bool reached(std::uint64_t marker) const;
    // A new marker: the current frame number + 2 (the largest value when that overflows); the
    // keep-until counter is raised to at least the marker.
    std::uint64_t stamp() const;

    bool same_as(const CompletionCounters& other) const { return cells_ == other.cells_; }

private:
    friend class GpuCompletion;
    struct Cells {
        std::atomic<std::uint64_t> frame{0};
        std::atomic<std::uint64_t> first{0};
        std::atomic<std::uint64_t> second{0};
        std::atomic<std::uint64_t> keep_until{0};
    };
    explicit CompletionCounters(std::shared_ptr<Cells> cells) : cells_(std::move(cells)) {}
    std::shared_ptr<Cells> cells_;
};

// The clock itself, owned by the render side (one per device).
class GpuCompletion {
public:
    GpuCompletion();

    CompletionCounters counters() const { return CompletionCounters(cells_); }

    // Starts the next frame: the frame counter advances by one (saturating); gives its number.
    std::uint64_t begin_frame();
    // Every frame up to `frame` has finished on the GPU (its fence has signalled): the progress
    // counters move up to it; they never move back and never pass the current frame.
    void complete_through(std::uint64_t frame);

private:
    std::shared_ptr<CompletionCounters::Cells> cells_;
};

}  // namespace render
