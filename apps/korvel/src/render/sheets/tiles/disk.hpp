#pragma once
// The disk job of the tile renderer: one tile prepared ahead of need on the thread
// "korvel-sheet-disk" and stored in the disk tile cache, so that a later view finds it there.
// The thread holds the tile session's lock for the whole of that one tile, sends its one result,
// asks the user interface for another frame and ends.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/display.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_content/error.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::tiles {

inline constexpr std::string_view disk_thread_name = "korvel-sheet-disk";

// True: the tile is now in the disk tile cache (prepared now or already there); false: there is
// no tile store, it has no room, or it refused the tile. A failure keeps its kind, so that the
// driver retries a `ResourceLimit` later.
using DiskResult = korvel_content::ContentResult<bool>;

// A running disk job. The tile state keeps the key the job works on beside it.
struct DiskJob {
    korvel_base::Receiver<DiskResult> result;  // one message
    std::shared_ptr<std::atomic<bool>> cancel;
    korvel_base::JoinHandle<void> thread;
    korvel_content::display::NativeSheetAddress address;
    std::uint64_t working_bytes = 0;  // as the driver computed them for the key

    // Whether the thread has ended (its result sent or dropped).
    bool ended() const { return thread.is_finished(); }
};

// Starts the disk job for the tile at `address` of sheet `sheet` in the device's block format
// (asked of the native sheet host in `ctx`). Fails with the host's block format text, or with
// the system's error text when the thread cannot be started.
std::expected<DiskJob, std::string> disk_thread(const ui::tk::Context& ctx, std::shared_ptr<korvel_content::display::TileSession> session,
                                                std::uint64_t sheet, korvel_content::display::NativeSheetAddress address,
                                                std::uint64_t working_bytes, korvel_base::Spawner& spawner);

}  // namespace render::sheets::tiles
