#pragma once
// One batch of native tiles on a short-lived thread "korvel-sheet-image": the tiles are prepared
// one after another, each reply is sent as soon as it is ready and followed by a repaint request.
// The thread ends after its last address or its 32nd, when the job is cancelled after a reply,
// or when nobody receives the replies any more.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/display/tiles.hpp"

namespace korvel_content::sheet_image {

namespace limits {
inline constexpr std::size_t batch_addresses = 32;
}  // namespace limits

inline constexpr std::string_view worker_thread_name = "korvel-sheet-image";
inline constexpr std::string_view cannot_start_text = "Cannot start sheet image worker: ";

// Starts the batch; everything handed in moves into the thread, which lets it all go when it
// ends. When the thread cannot be started nothing runs, everything is dropped, and the text is
// "Cannot start sheet image worker: " with the system's reason.
std::expected<korvel_base::JoinHandle<void>, std::string> start_worker(
    std::vector<display::NativeSheetAddress> addresses, display::JobContext job, std::uint8_t block_format,
    korvel_base::Sender<display::Reply> replies, std::function<void()> repaint,
    korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace korvel_content::sheet_image
