#include "korvel_content/sheet_image/worker.hpp"

#include <algorithm>

namespace korvel_content::sheet_image {

std::expected<korvel_base::JoinHandle<void>, std::string> start_worker(
    std::vector<display::NativeSheetAddress> addresses, display::JobContext job, std::uint8_t block_format,
    korvel_base::Sender<display::Reply> replies, std::function<void()> repaint, korvel_base::Spawner& spawner) {
    auto body = [addresses = std::move(addresses), job = std::move(job), block_format, replies = std::move(replies),
                 repaint = std::move(repaint)]() mutable {
        // The batch lets go of everything it holds when it ends, so the tile worker sees the
        // channel close as soon as the last reply is sent.
        auto batch = std::move(addresses);
        auto context = std::move(job);
        auto sender = std::move(replies);
        auto ask_repaint = std::move(repaint);
        const std::size_t served = std::min(batch.size(), limits::batch_addresses);
        // The decoded source tiles the served addresses share; they go when the batch ends.
        display::BatchSourceTiles shared(std::vector(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(served)));
        for (std::size_t i = 0; i < served; ++i) {
            if (!sender.send(display::prepare_tile(context, batch[i], block_format, shared))) return;
            if (ask_repaint) ask_repaint();
            if (context.cancel->load(std::memory_order_acquire)) return;
        }
    };
    auto started = korvel_base::spawn(spawner, std::string(worker_thread_name), std::move(body));
    if (!started) return std::unexpected(std::string(cannot_start_text) + started.error().text());
    return std::move(*started);
}

}  // namespace korvel_content::sheet_image
