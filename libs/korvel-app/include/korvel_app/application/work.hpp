#pragma once
// The application's per-frame work pump, in its first form: the reader's loading work and the
// navigation settle. A finished load that waits for the core is handed on as the command that
// takes it: SheetLoaded for an opened document or a read sheet, ModelLoaded for a model.

#include <atomic>
#include <cstdint>
#include <expected>

#include "korvel_app/application/application.hpp"
#include "korvel_app/browser/schedule.hpp"
#include "korvel_app/reader/session.hpp"

namespace korvel_app::application {

namespace work {

// Once per frame (or headless turn), before the UI pass. True when new content was taken.
bool poll(Application& app);

}  // namespace work

// The entry's first image: an admission of 25,165,824 bytes of the sheet category, the session
// lock (poisoned: internal), the image prepared by the content layer, then the admission reduced
// to the picture's size and retained with it.
std::expected<korvel_app::browser::schedule::InitialImage, failure::Failure> load_initial_image(
    const reader::DocumentSession& session, const korvel_content::preparation_budget::PreparationBudget& budget,
    std::uint64_t entry, const std::atomic<bool>& cancel);

}  // namespace korvel_app::application
