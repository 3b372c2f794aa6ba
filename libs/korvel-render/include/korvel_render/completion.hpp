#pragma once
// The GPU completion clock: seven cells, each shared on its own, that the host, the sheet
// renderer and the model renderer hold handles to. Copies of a `GpuCompletion` share the cells,
// so a write through one handle is seen at once through every other.
//
// Serials count frame submissions. `submitted` is the serial of the latest submission,
// `completed` the highest serial whose GPU work has finished. Resources that the GPU may still
// read are given a retire serial and count as free once the release limit reaches it. The
// completion callback wakes the host once `wake_at` is reached.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvel_base/poison_mutex.hpp"

namespace korvel_render::completion {

// Raises `cell` to at least `value` by compare-and-swap; gives the value it holds afterwards.
std::uint64_t raise_to(std::atomic<std::uint64_t>& cell, std::uint64_t value);
// a + b, the largest value when that overflows.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

struct GpuCompletion {
    using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;
    using FailureCell = std::shared_ptr<korvel_base::PoisonMutex<std::optional<std::string>>>;

    // A fresh clock: every value 0, no failure text, the flag clear.
    GpuCompletion();

    Counter transition;       // number of the current model transition, 0 before the first
    Counter submitted;        // serial of the latest frame submission
    Counter completed;        // highest serial whose GPU work has finished; only raised
    Counter release_fence;    // 0: no limit; else serials from it on do not count as released
    Counter wake_at;          // 0, or a serial whose completion wakes the host
    FailureCell pipeline_failure_text;  // the first failed render pipeline's text
    std::shared_ptr<std::atomic<bool>> pipelines_ready;  // no pipeline compiles or has failed

    // `completed`, lowered to `release_fence` − 1 while the fence is set and that is smaller.
    std::uint64_t release_limit() const;
    // A serial two submissions ahead (saturating); `wake_at` is raised to at least it.
    std::uint64_t retire_serial() const;
    // Whether serial `s` is at most the release limit.
    bool released(std::uint64_t s) const;
    // Whether `wake_at` is at most the release limit.
    bool wake_reached() const;
    // Raises `wake_at` to at least `s`.
    void raise_wake(std::uint64_t s) const;

    // `pipelines_ready` := ready and no failure text; the stored failure text := `failure` (none clears it). With the
    // lock poisoned the new text is dropped and the stored one kept.
    void set_pipelines(bool ready, std::optional<std::string> failure) const;
    // A copy of the stored failure text; none when there is none or the lock is poisoned.
    std::optional<std::string> pipeline_failure() const;

    // One turn of a run without a graphics device: the next submission, already finished.
    void advance_finished_turn() const;

    // Whether both handles hold the same submitted and completed cells.
    bool same_cells(const GpuCompletion& other) const {
        return submitted == other.submitted && completed == other.completed;
    }
};

}  // namespace korvel_render::completion
