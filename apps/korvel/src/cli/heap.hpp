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

}  // namespace cli
