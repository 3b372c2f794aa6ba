#pragma once
// The thumbnail schedule of an open document. Every catalog entry that is no folder has a slot:
// not made yet, made (a shared picture, stamped with the generation at which it was last wanted)
// or failed. The browser says each frame which entries it wants; pictures are made one at a time
// on a "tavlix-thumbnail" thread, first for the wanted entries in their order, then for their
// neighbours, then for the rest, and kept within a byte allowance from which the pictures wanted
// least recently make way. The worker is joined only once it has finished, on a poll.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"

namespace korvel_app::browser::schedule {

namespace limits {
// The bytes that ready pictures of one document may hold.
inline constexpr std::uint64_t preview_bytes = 268'435'456;
}  // namespace limits

namespace texts {
inline constexpr std::string_view worker_panicked = "thumbnail worker panicked";
inline constexpr std::string_view allowance_exhausted = "document preview allowance exhausted";
}  // namespace texts

inline constexpr std::string_view thread_name = "tavlix-thumbnail";

namespace slot {
struct Empty {};
struct Ready {
    std::shared_ptr<const reader::PreviewImage> image;
    std::uint64_t generation = 0;
};
struct Failed {
    failure::Failure failure;
};
}  // namespace slot
using ThumbnailSlot = std::variant<slot::Empty, slot::Ready, slot::Failed>;

// One preview's work.
struct ThumbnailJob {
    reader::DocumentSession session;
    korvel_content::preparation_budget::PreparationBudget budget;
    std::uint64_t entry = 0;
    reader::CancelFlag cancel;
    std::shared_ptr<const std::function<void()>> notify;
};

// A prepared first image; the lease its memory is accounted under travels inside the picture.
struct InitialImage {
    std::shared_ptr<const reader::PreviewImage> image;
};
using WorkerResult = std::expected<InitialImage, failure::Failure>;

// The body of "tavlix-thumbnail": the entry's initial image, then the notify callback.
WorkerResult thumbnail_worker(ThumbnailJob job);

// What a started worker is given besides its entry: the open document, the budget its picture is
// admitted under, the repaint request it calls when done, the spawner of its thread and the body
// it runs (the production body unless a test scripts one).
struct Loader {
    reader::DocumentSession session;
    korvel_content::preparation_budget::PreparationBudget budget;
    std::shared_ptr<const std::function<void()>> notify;
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    std::function<WorkerResult(ThumbnailJob)> body = thumbnail_worker;
};

class ThumbnailSchedule {
public:
    // Slots for `entries` (ascending or not), all not made yet.
    explicit ThumbnailSchedule(const std::vector<std::uint64_t>& entries,
                               std::uint64_t allowance = limits::preview_bytes);
    ThumbnailSchedule(const ThumbnailSchedule&) = delete;
    ThumbnailSchedule& operator=(const ThumbnailSchedule&) = delete;
    // The previews' work stops with the schedule; a running worker finishes alone.
    ~ThumbnailSchedule();

    const std::vector<std::uint64_t>& wanted() const { return wanted_; }
    const std::map<std::uint64_t, ThumbnailSlot>& slots() const { return slots_; }
    const ThumbnailSlot* slot_of(std::uint64_t entry) const;
    std::uint64_t held_bytes() const { return held_; }
    std::uint64_t allowance() const { return allowance_; }
    std::uint64_t generation() const { return generation_; }
    // Set when a picture of an entry nobody wanted found no room: nothing outside the wanted
    // list is made until the list changes.
    bool exhausted() const { return exhausted_; }
    // The entry whose picture is being made.
    std::optional<std::uint64_t> running_entry() const;
    bool worker_finished() const;
    const reader::CancelFlag& stop_flag() const { return stop_; }

private:
    friend std::uint64_t set_wanted(ThumbnailSchedule&, const std::vector<std::uint64_t>&);
    friend bool start_next(ThumbnailSchedule&, const Loader&);
    friend bool poll(ThumbnailSchedule&);

    struct Worker {
        korvel_base::JoinHandle<WorkerResult> thread;
        std::uint64_t entry = 0;
    };

    bool is_wanted(std::uint64_t entry) const;
    // Takes a finished worker's picture into its slot.
    void take_picture(std::uint64_t entry, std::shared_ptr<const reader::PreviewImage> image);

    std::vector<std::uint64_t> wanted_;
    reader::CancelFlag stop_ = reader::fresh_cancel_flag();
    std::map<std::uint64_t, ThumbnailSlot> slots_;
    std::uint64_t held_ = 0;
    std::uint64_t allowance_;
    std::uint64_t generation_ = 0;
    bool exhausted_ = false;
    std::optional<Worker> worker_;
};

// The schedule of a newly opened document: a slot for every entry that is no folder;
// `cancelled` when the flag is seen raised between entries, the content failure when the file
// changed meanwhile.
std::expected<std::shared_ptr<ThumbnailSchedule>, failure::Failure> build_schedule(const reader::Document& document,
                                                                                  const std::atomic<bool>& cancel);

// Replaces the wanted list (clearing the exhausted flag when it differs), moves to the next
// generation and stamps the wanted entries that are made with it; returns the generation.
std::uint64_t set_wanted(ThumbnailSchedule& schedule, const std::vector<std::uint64_t>& wanted);
// The entry whose picture to make next, if any.
std::optional<std::uint64_t> next_entry(const ThumbnailSchedule& schedule);
// Starts the worker for the next entry when none runs; whether one was started. A thread that
// cannot be started fails the entry with viewer.failed and the system's text.
bool start_next(ThumbnailSchedule& schedule, const Loader& loader);
// When the worker has finished: joins it and takes its result into the slots; whether a slot
// changed.
bool poll(ThumbnailSchedule& schedule);

}  // namespace korvel_app::browser::schedule
