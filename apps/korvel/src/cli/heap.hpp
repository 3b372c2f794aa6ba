#pragma once
// The process heap's layout for short runs that build a large opened form at once.

namespace cli {

// Keeps the main heap's large blocks in the heap itself and gives it a reserve that the system
// backs with large pages where it offers them on request: building a large package's opened form
// then takes a fault per large page instead of one per small page, and fresh memory is the
// dearest part of that work. Where the system offers no large pages the heap is only reserved
// ahead; nothing else changes. Called before the work begins, on the main thread.
void prefer_large_heap_pages();

// Whether a project file of this many bytes opens into enough memory that large pages pay for
// their first touch (a large page is cleared whole on first use).
bool large_heap_pays_for(unsigned long long file_bytes);

// For the headless session: at most four heap arenas for all threads. The allocator otherwise
// makes up to eight per processor core as threads contend, and a worker's arena keeps the pages
// of what it freed between the blocks it still holds: a session opening twelve files twelve rounds
// over stayed some 40 MiB higher with 120 arenas than with four and opened no faster. Called on
// the main thread before any other thread starts.
void bound_heap_arenas();

// For the window: an arena for each of the GL driver's workers (the software rasteriser runs a
// pool of rasterising threads and one of compute threads, a thread a processor each, which
// allocate and free small blocks on every scene and dispatch) and a few for the program's own
// threads. Sharing four arenas, their allocations contend for each arena's lock and lists: a frame
// of skp-012 with enhanced shading took some 9 ms more processor time (about 1 ms more on the
// clock) with four arenas than with one a thread. It costs memory: a PDF's workers spread their
// blocks over more arenas, and a real PDF shown held some 35–70 MiB more over the home page than
// with four (eight arenas: 10–25 MiB more, and about 6 of the 9 ms). The window trims every arena
// once an opening settles and once work ends. Called on the main thread before any other thread
// starts; the model frames benchmark calls it too, so that it measures the window's heap.
void bound_window_heap_arenas();

}  // namespace cli
