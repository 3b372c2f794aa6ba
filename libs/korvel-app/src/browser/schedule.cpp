/*
 * Loads thumbnails one at a time on a background worker and keeps the finished pictures within a
 * byte allowance. The owner names the entries it wants with set_wanted, start_next spawns a worker
 * for the next empty slot, and poll collects the result and stores it through take_picture. The
 * worker does not touch the slots: it gets its own job and answers through its return value,
 * sharing the stop flag with the schedule. A slot moves from Empty to Ready or Failed, and
 * eviction turns a Ready slot back to Empty.
 */
#include "korvel_app/browser/schedule.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "korvel_app/application/work.hpp"
#include "korvel_app/browser.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::browser::schedule {

using failure::Failure;
using failure::UserFailure;

ThumbnailSchedule::ThumbnailSchedule(const std::vector<std::uint64_t>& entries, std::uint64_t allowance)
    : allowance_(allowance) {
    // A repeated entry gets one slot, because emplace ignores a key that is already there.
    for (std::uint64_t entry : entries) slots_.emplace(entry, slot::Empty{});
}

ThumbnailSchedule::~ThumbnailSchedule() {
    stop_->store(true);
    // Dropping the handle lets a running worker go; its job owns what it touches.
}

const ThumbnailSlot* ThumbnailSchedule::slot_of(std::uint64_t entry) const {
    const auto found = slots_.find(entry);
    return found == slots_.end() ? nullptr : &found->second;
}

std::optional<std::uint64_t> ThumbnailSchedule::running_entry() const {
    if (!worker_) return std::nullopt;
    return worker_->entry;
}

bool ThumbnailSchedule::worker_finished() const { return worker_ && worker_->thread.is_finished(); }

bool ThumbnailSchedule::is_wanted(std::uint64_t entry) const {
    return std::find(wanted_.begin(), wanted_.end(), entry) != wanted_.end();
}

// Folders get no slot and so are never loaded. The document is revalidated after the walk, so that
// entry numbers gathered from a file that has since changed are refused.
std::expected<std::shared_ptr<ThumbnailSchedule>, Failure> build_schedule(const reader::Document& document,
                                                                         const std::atomic<bool>& cancel) {
    std::vector<std::uint64_t> entries;
    for (std::uint64_t entry = 0; entry < document.catalog().size(); ++entry) {
        if (cancel.load()) return std::unexpected(Failure(UserFailure::Cancelled));
        if (reader::entry_kind(document, entry) != reader::EntryKind::Folder) entries.push_back(entry);
    }
    if (auto unchanged = document.revalidate(); !unchanged)
        return std::unexpected(Failure::from_content_error(unchanged.error()));
    return std::make_shared<ThumbnailSchedule>(entries);
}

std::uint64_t set_wanted(ThumbnailSchedule& schedule, const std::vector<std::uint64_t>& wanted) {
    if (wanted != schedule.wanted_) {
        schedule.wanted_ = wanted;
        // Only a different list lifts the exhausted mark. Repeating the same list would otherwise
        // reload a picture that had just found no room.
        schedule.exhausted_ = false;
    }
    // The generation grows even when the list is unchanged, and the wanted pictures are stamped
    // with it. Pictures left out keep their older number, which is what take_picture sorts by when
    // it evicts.
    ++schedule.generation_;
    for (std::uint64_t entry : schedule.wanted_) {
        const auto found = schedule.slots_.find(entry);
        // Wanted entries without a slot, such as folders, are passed over.
        if (found == schedule.slots_.end()) continue;
        if (auto* ready = std::get_if<slot::Ready>(&found->second)) ready->generation = schedule.generation_;
    }
    return schedule.generation_;
}

// Only Empty slots count as pending, so a Failed entry is not tried again on its own.
std::optional<std::uint64_t> next_entry(const ThumbnailSchedule& schedule) {
    return next_pending_preview(schedule.wanted(), schedule.exhausted(), schedule.slots(), [](const ThumbnailSlot& s) {
        return std::holds_alternative<slot::Empty>(s);
    });
}

bool start_next(ThumbnailSchedule& schedule, const Loader& loader) {
    // A finished worker still occupies this place until poll has collected it, so poll has to run
    // before the next start.
    if (schedule.worker_) return false;
    const auto entry = next_entry(schedule);
    if (!entry) return false;
    ThumbnailJob job{loader.session, loader.budget, *entry, schedule.stop_, loader.notify};
    // The body is copied and the job moved into the closure, since the thread may outlive both the
    // loader and the schedule.
    auto thread = korvel_base::spawn(*loader.spawner, std::string(thread_name),
                                     [body = loader.body, job = std::move(job)]() mutable { return body(std::move(job)); });
    if (!thread) {
        // Marking the slot Failed keeps the same entry from being chosen again at the next call.
        schedule.slots_[*entry] = slot::Failed{Failure::with_detail(UserFailure::ViewerFailed, thread.error().text())};
        return false;
    }
    schedule.worker_ = ThumbnailSchedule::Worker{std::move(*thread), *entry};
    return true;
}

// Stores the picture if it fits, evicting unwanted ones for a wanted entry. Without room a wanted
// entry becomes Failed, while an unwanted one stays Empty and sets exhausted_.
void ThumbnailSchedule::take_picture(std::uint64_t entry, std::shared_ptr<const reader::PreviewImage> image) {
    const std::uint64_t bytes = image->bytes();
    const bool wanted = is_wanted(entry);
    // held_ never exceeds allowance_, so this unsigned subtraction cannot wrap.
    const auto room = [&] { return allowance_ - held_; };
    if (room() < bytes && wanted) {
        // Pictures nobody wants make way, least recently wanted first, the smaller entry among
        // equals; but only when that makes enough room, so that none is given up in vain.
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> candidates;  // generation, entry, bytes
        std::uint64_t releasable = 0;
        for (const auto& [index, state] : slots_)
            if (const auto* ready = std::get_if<slot::Ready>(&state); ready && !is_wanted(index)) {
                candidates.emplace_back(ready->generation, index, ready->image->bytes());
                releasable += ready->image->bytes();
            }
        if (room() + releasable >= bytes) {
            std::sort(candidates.begin(), candidates.end());
            // With allowance 100, held 90 and a new picture of 30, unwanted pictures of 15
            // (generation 3) and 25 (generation 5) both go: room grows from 10 to 25, then 50, and
            // held ends at 80.
            for (const auto& [generation, index, size] : candidates) {
                if (room() >= bytes) break;
                slots_[index] = slot::Empty{};
                held_ -= size;
            }
        }
    }
    if (room() >= bytes) {
        held_ += bytes;
        slots_[entry] = slot::Ready{std::move(image), generation_};
    } else if (wanted) {
        slots_[entry] = slot::Failed{Failure::with_detail(UserFailure::LimitResource, texts::allowance_exhausted)};
    } else {
        exhausted_ = true;
    }
}

bool poll(ThumbnailSchedule& schedule) {
    // Joining only a finished thread keeps poll from blocking its caller.
    if (!schedule.worker_ || !schedule.worker_->thread.is_finished()) return false;
    ThumbnailSchedule::Worker finished = std::move(*schedule.worker_);
    // The place is freed before the result is examined, so start_next can run again whichever
    // return is taken below.
    schedule.worker_.reset();
    auto joined = finished.thread.join();
    WorkerResult result = joined ? std::move(*joined)
                                 : WorkerResult(std::unexpected(Failure::with_detail(UserFailure::ViewerFailed,
                                                                                     texts::worker_panicked)));
    // An entry whose slot went away meanwhile (none can) takes nothing.
    if (!schedule.slots_.contains(finished.entry)) return false;
    if (!result) {
        // A cancelled picture leaves its slot as it was, so that the entry is chosen again.
        if (result.error().code == UserFailure::Cancelled) return false;
        schedule.slots_[finished.entry] = slot::Failed{std::move(result).error()};
        return true;
    }
    schedule.take_picture(finished.entry, std::move(result->image));
    return true;
}

WorkerResult thumbnail_worker(ThumbnailJob job) {
    auto result = application::load_initial_image(job.session, job.budget, job.entry, *job.cancel);
    // The notification goes out after failures and cancellations too, as those also have to be
    // collected by poll.
    if (job.notify && *job.notify) (*job.notify)();
    return result;
}

}  // namespace korvel_app::browser::schedule
