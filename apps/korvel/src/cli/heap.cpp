#include "cli/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace cli {

namespace {

constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
// The reserve the heap keeps beyond what is in use, and the block size from which the allocator
// would otherwise map blocks of their own (the largest it accepts).
constexpr int reserve = 64 << 20;
constexpr int own_mapping_from = 32 << 20;
// Below this size a package's opened form fits in a few large pages' worth of small ones.
constexpr unsigned long long large_package = 16ull << 20;
constexpr int session_arenas = 4;
// The driver's two pools of a thread a processor, and the program's main and worker threads.
constexpr int driver_pools = 2;
constexpr int program_arenas = 4;

}  // namespace

bool large_heap_pays_for(unsigned long long file_bytes) { return file_bytes >= large_package; }

void prefer_large_heap_pages() {
    if (mallopt(M_MMAP_THRESHOLD, own_mapping_from) != 1) return;
    if (mallopt(M_TOP_PAD, reserve) != 1) return;
    // A block larger than what is left at the heap's end makes the heap grow by the reserve; freed,
    // it goes back to the reserve, which the heap keeps.
    void* probe = std::malloc(1 << 20);
    if (probe == nullptr) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(probe) + large_page - 1) & ~(large_page - 1);
    std::free(probe);
    const auto last = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(large_page - 1);
    // Refused where the system has no large pages to give; the heap then works as before.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void bound_heap_arenas() { (void)mallopt(M_ARENA_MAX, session_arenas); }

void bound_window_heap_arenas() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    (void)mallopt(M_ARENA_MAX, static_cast<int>(std::min(processors, 256u)) * driver_pools + program_arenas);
}

}  // namespace cli
