#pragma once
// What a closed or replaced document leaves behind, given back once the opening after it has
// settled. The readers, decoders and workers allocate from the allocator's arenas; a document that
// goes frees its blocks, but the arenas keep the freed pages mapped and resident between the
// blocks still in use, so that a session opening one file after another grew by some 80 MiB over
// twelve rounds of twelve files without holding anything more. Trimming every arena after the
// opening that replaced the document (or the sheet or model it showed) returns those pages.
#include <cstdint>

namespace korvel_app::reader {
struct ReadingState;
}

namespace host::heap {

// The opening last trimmed after: the document revision and load generation it settled with.
struct Upkeep {
    std::uint64_t document_revision = 0;
    std::uint64_t load_generation = 0;
    // Work was under way at the last call of give_back_after_work.
    bool working = false;
};

// Once per settled opening (nothing is loading and the document or load moved on since the last
// call that trimmed): drops the agents' kept measurement rows when the document changed, and
// returns the freed pages of every arena to the system. True when it trimmed.
bool give_back_after_opening(Upkeep& upkeep, const korvel_app::reader::ReadingState& reading);

// Every frame, with whether work is under way (an opening, or the sheet's tiles prepared or
// uploaded): while nothing is, frees the block encoders' idle codec contexts (some 34 MB each,
// which no allowance counts once they are given back); and once when work has ended, returns the
// freed pages of every arena, where the tile threads left the pixels, blocks and pages they
// decoded. True when it trimmed.
bool give_back_after_work(Upkeep& upkeep, bool working);

}  // namespace host::heap
