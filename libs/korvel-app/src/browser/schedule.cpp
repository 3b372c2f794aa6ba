#include "korvel_app/browser/schedule.hpp"

#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"

namespace korvel_app::browser::schedule {

using failure::Failure;
using failure::UserFailure;

std::expected<std::shared_ptr<ThumbnailSchedule>, Failure> build_schedule(const reader::Document& document,
                                                                         const std::atomic<bool>& cancel) {
    auto schedule = std::make_shared<ThumbnailSchedule>();
    for (std::uint64_t entry = 0; entry < document.catalog().size(); ++entry) {
        if (cancel.load()) return std::unexpected(Failure(UserFailure::Cancelled));
        if (reader::entry_kind(document, entry) != reader::EntryKind::Folder)
            schedule->previews.emplace(entry, slot::NotPrepared{});
    }
    if (auto unchanged = document.revalidate(); !unchanged)
        return std::unexpected(Failure::from_content_error(unchanged.error()));
    return schedule;
}

std::expected<InitialImage, Failure> thumbnail_worker(ThumbnailJob job) {
    auto result = application::load_initial_image(job.session, job.budget, job.entry, *job.cancel);
    if (job.notify && *job.notify) (*job.notify)();
    return result;
}

}  // namespace korvel_app::browser::schedule
