#pragma once
// The measuring magnifier: a patch of at most 15 × 15 source pixels of the sheet's finest
// resolution around the pointer, rendered on the thread "korvel-measure-magnifier" and shown as
// a small texture with nearest-neighbour sampling, so that points can be placed on exact pixels.
// The UI thread never waits for it: requests and answers cross one-slot channels, and only the
// newest of each counts.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets::magnifier {

inline constexpr std::string_view thread_name = "korvel-measure-magnifier";
inline constexpr std::string_view texture_name = "measure-magnifier";
inline constexpr std::string_view no_level_text = "Drawing has no source level";

namespace limits {
inline constexpr std::uint32_t radius = 7;       // a patch is at most 15 × 15
inline constexpr std::size_t cached_tiles = 4;   // covers a patch across a tile corner
inline constexpr std::uint32_t tile_side = 512;
}  // namespace limits

// The centre in pixels of the finest source resolution, and the zoom; the radius is
// min(zoom, 7).
struct Request {
    std::uint32_t x = 0, y = 0, zoom = 0;
    std::uint32_t radius() const { return std::min(zoom, limits::radius); }
    bool operator==(const Request&) const = default;
};

// The pixels row by row from the top: 0 outside the source image, else 1 + 256 R + 65,536 G +
// 16,777,216 B. With the content identity of the source description and the request's x, y, r.
struct Patch {
    std::vector<std::uint32_t> pixels;
    std::uint64_t identity = 0;
    std::uint32_t x = 0, y = 0, r = 0;
};
using Answer = std::expected<Patch, std::string>;

// Fetches one decoded source tile (resolution index, column, row), or gives the failure's text.
using TileFetch =
    std::function<std::expected<korvel_content::lib::SharedImage, std::string>(std::uint64_t, std::uint32_t, std::uint32_t)>;

// Fetches through the tile session, holding its lock for the one tile.
TileFetch session_fetch(std::shared_ptr<korvel_content::display::TileSession> session, std::uint64_t sheet);

// Up to four decoded tiles of the finest resolution, by column and row, the most recently used
// last.
class TileCache {
public:
    korvel_content::lib::SharedImage find(std::uint32_t column, std::uint32_t row);
    void insert(std::uint32_t column, std::uint32_t row, korvel_content::lib::SharedImage tile);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t column, row;
        korvel_content::lib::SharedImage tile;
    };
    std::vector<Entry> entries_;
};

// What the thread works with.
struct ThreadContext {
    korvel_content::lib::SheetDescription description;
    TileFetch fetch;
};

// The patch of one request.
Answer render(const ThreadContext& context, Request request, TileCache& cache);

// The thread's body: waits for a request, works on the newest waiting one, sends its answer and
// asks for a frame; ends when either channel is closed.
void serve(korvel_base::Receiver<Request> requests, korvel_base::Sender<Answer> answers, ThreadContext context,
           std::function<void()> repaint);

// What the magnifier is shown for: the tile session, the sheet's source description and index.
struct Target {
    std::shared_ptr<korvel_content::display::TileSession> session;
    korvel_content::lib::SheetDescription description;
    std::uint64_t sheet = 0;
};

// Kept by the measuring panel's sheet surface.
struct MagnifierState {
    ui::tk::TextureHandle texture;
    std::optional<korvel_base::Sender<Request>> requests;
    std::optional<korvel_base::Receiver<Answer>> answers;
    std::weak_ptr<korvel_content::display::TileSession> session;
    std::uint64_t sheet = 0;
    std::uint64_t identity = 0;
    std::optional<Patch> patch;  // the last one shown
    std::optional<std::string> failure;
    std::optional<Request> sent;
};

// The texture and its patch's request values (x, y, r), when a patch of the target's content at
// the requested radius is there.
struct Shown {
    ui::tk::TextureId texture;
    std::uint32_t x = 0, y = 0, r = 0;
};

// Called every frame while the magnifier is visible; starts the thread when the target changes
// (a thread that cannot start is tried again on the next call), offers the request, takes the
// newest answer.
std::optional<Shown> show(MagnifierState& state, ui::tk::Context& ctx, const Target& target, Request request,
                          korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// Drops the texture, the channels (which ends the thread) and the kept patch and text.
void release(MagnifierState& state);

}  // namespace render::sheets::magnifier
