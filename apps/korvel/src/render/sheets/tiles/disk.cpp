/*
 * Stores one tile in the disk cache on a thread of its own and hands the caller a job to poll. The
 * block format is asked for first, so a device that gives none starts no thread. The thread then
 * takes the sender and the session with it, runs the store under the session's lock, sends the
 * result and asks for a frame. The cancel flag is shared between the job and the thread.
 */
#include "render/sheets/tiles/disk.hpp"

#include "render/sheets/images/native.hpp"

namespace render::sheets::tiles {

namespace {

using korvel_content::ContentError;
using korvel_content::ContentErrorKind;

DiskResult store_one(korvel_content::display::TileSession& session, std::uint64_t sheet,
                     korvel_content::display::NativeSheetAddress address, std::uint8_t code, const std::atomic<bool>& cancel) {
    // The source is a reference reached through this guard, so the guard has to live until the
    // store has returned.
    auto guard = session.lock();
    if (!guard) return std::unexpected(ContentError(ContentErrorKind::Internal, std::string(korvel_content::poisoned_lock_text)));
    const korvel_content::lib::Source& source = **guard;
    // The source's caches give their memory to the tile being prepared.
    source.set_cache_budget(0);
    return korvel_content::display::store_tile_ahead(source, sheet, address, code, cancel);
}

}  // namespace

std::expected<DiskJob, std::string> disk_thread(const ui::tk::Context& ctx, std::shared_ptr<korvel_content::display::TileSession> session,
                                                std::uint64_t sheet, korvel_content::display::NativeSheetAddress address,
                                                std::uint64_t working_bytes, korvel_base::Spawner& spawner) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto code = images::block_format(ctx);
    if (!code) return std::unexpected(std::move(code).error());
    auto [sender, receiver] = korvel_base::Channel<DiskResult>::bounded(1);
    auto thread = korvel_base::spawn(spawner, std::string(disk_thread_name),
                                     [sender = std::move(sender), session = std::move(session), sheet, address, code = *code, cancel,
                                      repaint = ctx.repaint_handle()]() mutable {
                                         // The result goes out before the repaint request, so the
                                         // frame that request brings can already find it in the
                                         // channel.
                                         DiskResult result = store_one(*session, sheet, address, code, *cancel);
                                         (void)sender.send(std::move(result));
                                         repaint.request();
                                     });
    if (!thread) return std::unexpected(thread.error().text());
    return DiskJob{std::move(receiver), std::move(cancel), std::move(*thread), address, working_bytes};
}

}  // namespace render::sheets::tiles
