#pragma once
// What agents read of the reading state: the text that names what is being loaded, the reader's
// idle test and the timings of its current request.

#include <cstdint>
#include <optional>
#include <string>

#include "korvel_app/reader.hpp"

namespace korvel_app::reader {

// The reader is idle: no request waits or runs, no model load phase is under way and no model
// close is pending.
bool idle(const Reader& reader);

// Whole milliseconds (truncated) of the current request's run and of the reported combined
// decode and preparation time; each none when the reader has none.
struct RequestTimings {
    std::optional<std::uint64_t> request_elapsed_ms;
    std::optional<std::uint64_t> combined_source_decode_prepare_ms;
};
RequestTimings request_timings(const Reader& reader);

}  // namespace korvel_app::reader

namespace korvel_app::reader::export_ {

// What is being loaded, as a text: none without a loading target; a catalogue entry by its
// display title (name, prefix and suffix), or "entry " and the index when the index lies past
// the catalogue; "model", "sheet" or "drawing"; or the target's own text.
std::optional<std::string> snapshot_rows(const Reader& reader);

}  // namespace korvel_app::reader::export_
