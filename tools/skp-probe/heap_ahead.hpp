#pragma once
// The pages of the probe's heap made ahead of an older file's reading, on a thread of their own.
//
// An older file's decoded model is many small blocks made one after another from the heap's top,
// and a whole process over it paid mostly for fresh memory: each new page's first write is a fault
// and its zeroing, on the reading thread (2,300 of them over a 3.4 MB file). The heap is grown once
// at the start by what the model is expected to need, and a helper ("korvel-skp-pages") maps those
// pages, lowest first, while the file is read and decoded; the reading then finds them made. The
// pages are the heap's own and hold nothing yet, so mapping them changes nothing the reading sees.
//
// Only this program's heap is touched: the reader library is unchanged and keeps its own helpers.

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "korvel_base/thread.hpp"
#include "korvel_base/thread_placement.hpp"

namespace skp_probe {

class HeapAhead {
public:
    // Grows the heap so that at least `bytes` lie free at its top and starts the helper that maps
    // them but their first `left`: those are left to the reading, whose first block (the older
    // file's bytes) goes there and whose read maps them a step at a time, as it fills them (the
    // helper's mapping the same pages meanwhile only made both wait). `pad` is the heap's reserve
    // outside this (the M_TOP_PAD the program keeps); the reserve is raised to `bytes` when that
    // is more, so that what is mapped is not given back at the next free. Nothing is started for
    // no bytes, or when the thread cannot start.
    HeapAhead(std::uint64_t bytes, std::uint64_t pad, std::uint64_t left) {
        if (bytes == 0) return;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        if (bytes > pad) (void)mallopt(M_TOP_PAD, static_cast<int>(bytes));
        // A block larger than the heap's top makes the heap grow by the block and the reserve;
        // given back, it joins the top again, which then starts at most at the block.
        void* block = std::malloc(grow_block);
        if (!block) return;
        const auto top = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = (top + static_cast<std::uintptr_t>(left) + page - 1) & ~(page - 1);
        const std::uintptr_t wanted = top + static_cast<std::uintptr_t>(bytes);
        std::free(block);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(page - 1);
        const std::uintptr_t last = std::min<std::uintptr_t>(end, wanted);
        if (left >= bytes || last <= first) return;
        // Started elsewhere: on the reading's processor it would wait for the reading to pause.
        auto worker = korvel_base::spawn(*korvel_base::elsewhere_spawner(), "korvel-skp-pages", [this, first, last] {
            for (std::uintptr_t at = first; at < last && !stop_.load(std::memory_order_relaxed); at += step)
                (void)::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(step, last - at), MADV_POPULATE_WRITE);
        });
        if (worker) worker_.emplace(std::move(*worker));
    }
    // Stops the helper at its next step and waits for it.
    ~HeapAhead() {
        stop_.store(true, std::memory_order_relaxed);
        if (worker_) (void)worker_->join();
    }
    HeapAhead(const HeapAhead&) = delete;
    HeapAhead& operator=(const HeapAhead&) = delete;

    bool started() const { return worker_.has_value(); }

private:
    // Pages are mapped this much at a time, so that a stop waits for at most one step.
    static constexpr std::uintptr_t step = 256 << 10;
    // Larger than the heap's top at the start, smaller than the size that takes a mapping of its own.
    static constexpr std::size_t grow_block = 256 << 10;
    std::atomic<bool> stop_{false};
    std::optional<korvel_base::JoinHandle<void>> worker_;
};

}  // namespace skp_probe
