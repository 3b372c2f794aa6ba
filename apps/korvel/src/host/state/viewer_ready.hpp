#pragma once
// Whether the view an agent would see has settled, as the agent state snapshot reads it.
#include <cstddef>

namespace host {
struct HostUi;
}

namespace host::state {

// What the test looks at.
struct ReadyInputs {
    bool ready_override = false;
    bool model_on_view = false;
    bool model_ready = false;      // the renderer presented the model of the current load
    bool sheet_on_view = false;
    bool visible_resident = false;  // every visible tile of the sheet is resident
    bool element_work = false;      // an element information or inspection worker runs, or a pick waits
    bool home_shown = false;
    bool home_loads_idle = false;   // neither home worker runs
    bool home_complete = false;     // the lists are complete for the recent files and the page drew them
};

// With the override, a model on view that the renderer reports ready, or a sheet whose visible
// tiles are all resident: ready exactly when no element work runs or waits. Else, on the home
// page: ready when both home loads are idle and complete. Otherwise not ready.
bool viewer_ready(const ReadyInputs& in);

// The inputs of the host's record. Without a report step (the headless session) the model counts
// as ready.
ReadyInputs ready_inputs(const HostUi& host);
bool viewer_ready(const HostUi& host);

}  // namespace host::state
