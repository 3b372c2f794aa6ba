#include "host/heap.hpp"

#include <malloc.h>

#include "control/measurements.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_content/sheet_image.hpp"

namespace host::heap {

bool give_back_after_opening(Upkeep& upkeep, const korvel_app::reader::ReadingState& reading) {
    if (reading.load_pending()) return false;
    if (reading.document_revision == upkeep.document_revision && reading.load_generation == upkeep.load_generation)
        return false;
    if (reading.document_revision != upkeep.document_revision) control::measurements::forget_rows();
    upkeep.document_revision = reading.document_revision;
    upkeep.load_generation = reading.load_generation;
    // Keeps no pad at the top of the main heap: what the next opening needs it takes again.
    malloc_trim(0);
    return true;
}

bool give_back_after_work(Upkeep& upkeep, bool working) {
    const bool ended = upkeep.working && !working;
    upkeep.working = working;
    if (working) return false;
    korvel_content::sheet_image::release_idle_encoders();
    if (!ended) return false;
    malloc_trim(0);
    return true;
}

}  // namespace host::heap
