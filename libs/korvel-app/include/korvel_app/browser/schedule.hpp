#pragma once
// The thumbnail schedule of an open document: one preview slot per catalog entry that is no
// folder, the entries the browser wants now, and the stop flag of the previews' work, raised
// when the schedule is discarded. The "tavlix-thumbnail" worker prepares one preview.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"

namespace korvel_app::browser::schedule {

namespace limits {
inline constexpr std::uint64_t preview_bytes = 268'435'456;
}

namespace slot {
struct NotPrepared {};
struct Prepared {
    std::shared_ptr<const reader::PreviewImage> image;
};
}  // namespace slot
using PreviewSlot = std::variant<slot::NotPrepared, slot::Prepared>;

class ThumbnailSchedule {
public:
    ThumbnailSchedule() = default;
    ThumbnailSchedule(const ThumbnailSchedule&) = delete;
    ThumbnailSchedule& operator=(const ThumbnailSchedule&) = delete;
    // The previews' work stops with the schedule.
    ~ThumbnailSchedule() { stop->store(true); }

    std::vector<std::uint64_t> wanted;
    bool wanted_only = false;
    std::map<std::uint64_t, PreviewSlot> previews;
    reader::CancelFlag stop = reader::fresh_cancel_flag();
    std::uint64_t allowance = limits::preview_bytes;
};

// The schedule of a newly opened document: `cancelled` when the flag is seen raised between
// entries, the content failure when the file changed meanwhile.
std::expected<std::shared_ptr<ThumbnailSchedule>, failure::Failure> build_schedule(const reader::Document& document,
                                                                                  const std::atomic<bool>& cancel);

// One preview's work.
struct ThumbnailJob {
    reader::DocumentSession session;
    korvel_content::preparation_budget::PreparationBudget budget;
    std::uint64_t entry = 0;
    reader::CancelFlag cancel;
    std::shared_ptr<const std::function<void()>> notify;
};

// A prepared first image with the lease its memory is accounted under.
struct InitialImage {
    std::shared_ptr<const reader::PreviewImage> image;
    korvel_content::reservation::Lease lease;
};

// The body of "tavlix-thumbnail": the entry's initial image, then the notify callback.
std::expected<InitialImage, failure::Failure> thumbnail_worker(ThumbnailJob job);

}  // namespace korvel_app::browser::schedule
