/*
 * Cuts a small square of source pixels around a requested centre on a worker thread and turns it
 * into a texture on the UI side. Each frame `show` offers its request to a one-slot channel;
 * `serve` takes it, `render` fills the patch from tiles that `session_fetch` gets and `TileCache`
 * keeps, and the answer returns through a second channel. The cache belongs to the thread alone,
 * `MagnifierState` to the UI side. A changed session, sheet or content identity replaces channels
 * and thread together.
 */
#include "render/sheets/magnifier.hpp"

#include <algorithm>

#include "korvel_content/error.hpp"
#include "korvel_ui/textures.hpp"

namespace render::sheets::magnifier {

namespace {

constexpr ui::tk::TextureOptions patch_options{.linear = false, .srgb = true, .repeat = false};

// Bit 0 marks a real pixel, so black packs to 1 and stays apart from the 0 outside the sheet. The
// colour 10, 20, 30 gives 1 + 2,560 + 1,310,720 + 503,316,480 = 504,629,761; three times 255 still
// fits 32 bits.
std::uint32_t packed(const std::uint8_t* rgb) {
    return 1u + 256u * rgb[0] + 65'536u * rgb[1] + 16'777'216u * rgb[2];
}

// Each packed pixel as opaque RGBA, or fully transparent where bit 0 is clear.
ui::RgbaImage rgba_of(const Patch& patch) {
    const std::uint32_t side = 2 * patch.r + 1;
    ui::RgbaImage image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0)};
    for (std::size_t i = 0; i < patch.pixels.size() && i < std::size_t{side} * side; ++i) {
        const std::uint32_t p = patch.pixels[i];
        if ((p & 1) == 0) continue;
        std::uint8_t* out = &image.pixels[i * 4];
        out[0] = static_cast<std::uint8_t>(p >> 8), out[1] = static_cast<std::uint8_t>(p >> 16), out[2] = static_cast<std::uint8_t>(p >> 24);
        out[3] = 255;
    }
    return image;
}

}  // namespace

TileFetch session_fetch(std::shared_ptr<korvel_content::display::TileSession> session, std::uint64_t sheet) {
    // The closure owns a share of the session, which therefore lives as long as the thread keeps
    // this function. The lock ends with the call, and the shared tile is read without it.
    return [session = std::move(session), sheet](std::uint64_t resolution, std::uint32_t column,
                                                 std::uint32_t row) -> std::expected<korvel_content::lib::SharedImage, std::string> {
        auto guard = session->lock();
        if (!guard) return std::unexpected(std::string(korvel_content::poisoned_lock_text));
        auto tile = (*guard)->source_tile(sheet, resolution, column, row);
        if (!tile) return std::unexpected(tile.error().text());
        return *tile;
    };
}

korvel_content::lib::SharedImage TileCache::find(std::uint32_t column, std::uint32_t row) {
    // A hit moves to the back, leaving the least recently used entry at the front, where `insert`
    // evicts. The key holds neither sheet nor resolution, so one cache must serve a single target.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.column == column && e.row == row; });
    if (it == entries_.end()) return nullptr;
    Entry hit = std::move(*it);
    entries_.erase(it);
    entries_.push_back(std::move(hit));
    return entries_.back().tile;
}

void TileCache::insert(std::uint32_t column, std::uint32_t row, korvel_content::lib::SharedImage tile) {
    if (entries_.size() >= limits::cached_tiles) entries_.erase(entries_.begin());
    entries_.push_back({column, row, std::move(tile)});
}

Answer render(const ThreadContext& context, Request request, TileCache& cache) {
    if (!context.description || context.description->levels.empty()) return std::unexpected(std::string(no_level_text));
    const auto& finest = context.description->levels.front();
    const std::uint32_t r = request.radius(), side = 2 * r + 1;
    Patch patch{std::vector<std::uint32_t>(std::size_t{side} * side, 0), context.description->identity, request.x, request.y, r};
    // Neighbouring pixels mostly share their tile: the cache is asked only when the tile changes.
    const korvel_vuve::image::RgbImage* tile = nullptr;
    std::uint32_t tile_column = 0, tile_row = 0;
    for (std::uint32_t dy = 0; dy < side; ++dy)
        for (std::uint32_t dx = 0; dx < side; ++dx) {
            // Signed 64-bit sums let the patch hang over the top and left edges: with x = 3, r = 7
            // and dx = 0, sx is -4 and the pixel keeps its 0.
            const std::int64_t sx = std::int64_t{request.x} + dx - r, sy = std::int64_t{request.y} + dy - r;
            if (sx < 0 || sy < 0 || sx >= finest.width || sy >= finest.height) continue;
            const auto X = static_cast<std::uint32_t>(sx), Y = static_cast<std::uint32_t>(sy);
            const std::uint32_t column = X / limits::tile_side, row = Y / limits::tile_side;
            if (!tile || column != tile_column || row != tile_row) {
                auto cached = cache.find(column, row);
                if (!cached) {
                    auto fetched = context.fetch(finest.index, column, row);
                    // One failed tile fails the whole patch; tiles already fetched stay cached for
                    // the next request.
                    if (!fetched) return std::unexpected(std::move(fetched).error());
                    cached = std::move(*fetched);
                    cache.insert(column, row, cached);
                }
                // The cache keeps the tile alive for the rest of this patch: at most four tiles
                // are touched and it holds four.
                tile = cached.get();
                tile_column = column, tile_row = row;
            }
            // The tile's own width is the row stride. For X = 1000, Y = 600 and a tile 512 wide,
            // the place inside tile (1, 1) is (488, 88), so at = (88 × 512 + 488) × 3 = 136,632.
            const std::size_t at = (std::size_t{Y % limits::tile_side} * tile->width + X % limits::tile_side) * 3;
            // Without the width test, a column past the end of a narrower tile would read from the
            // next row.
            if (X % limits::tile_side >= tile->width || at + 3 > tile->pixels.size()) continue;
            patch.pixels[std::size_t{dy} * side + dx] = packed(&tile->pixels[at]);
        }
    return patch;
}

void serve(korvel_base::Receiver<Request> requests, korvel_base::Sender<Answer> answers, ThreadContext context,
           std::function<void()> repaint) {
    TileCache cache;
    for (;;) {
        auto request = requests.recv();
        if (!request) return;
        // Skips requests overtaken while the last patch was being made, so a moving pointer builds
        // no backlog.
        for (auto newer = requests.try_recv(); newer; newer = requests.try_recv()) request = std::move(newer);
        if (!answers.send(render(context, *request, cache))) return;
        if (repaint) repaint();
    }
}

void release(MagnifierState& state) {
    state.texture.reset();
    state.requests.reset();
    state.answers.reset();
    state.session.reset();
    state.patch.reset();
    state.failure.reset();
    state.sent.reset();
}

std::optional<Shown> show(MagnifierState& state, ui::tk::Context& ctx, const Target& target, Request request,
                          korvel_base::Spawner& spawner) {
    const std::uint64_t identity = target.description ? target.description->identity : 0;
    const bool same_target = state.session.lock() == target.session && state.sheet == target.sheet && state.identity == identity;
    if (!state.requests || !same_target) {
        release(state);
        auto [request_tx, request_rx] = korvel_base::Channel<Request>::one_slot();
        auto [answer_tx, answer_rx] = korvel_base::Channel<Answer>::one_slot();
        ThreadContext context{target.description, session_fetch(target.session, target.sheet)};
        auto started = korvel_base::spawn(spawner, std::string(thread_name),
                                          [requests = std::move(request_rx), answers = std::move(answer_tx), context = std::move(context),
                                           repaint = ctx.repaint_handle()]() mutable {
                                              serve(std::move(requests), std::move(answers), std::move(context), [repaint] { repaint.request(); });
                                          });
        // Not joined: the thread ends by itself once its channels close.
        if (!started) return std::nullopt;
        // Stored only after the thread has started: until then `requests` is empty, which makes
        // the next call try again.
        state.requests = std::move(request_tx);
        state.answers = std::move(answer_rx);
        state.session = target.session;
        state.sheet = target.sheet;
        state.identity = identity;
    }
    if (state.sent != request) {
        // While the slot is full `sent` keeps its old value, so the next frame offers its current
        // request again.
        if (state.requests->try_send(request)) state.sent = request;
    }
    std::optional<Answer> newest;
    for (auto answer = state.answers->try_recv(); answer; answer = state.answers->try_recv()) newest = std::move(*answer);
    if (newest) {
        if (*newest) {
            ui::RgbaImage image = rgba_of(**newest);
            if (state.texture)
                ui::set_texture_image(ctx, state.texture, std::move(image), patch_options);
            else
                state.texture = ui::texture_from_rgba(ctx, texture_name, std::move(image), patch_options);
            state.patch = std::move(**newest);
            state.failure.reset();
        } else {
            // The earlier texture and patch stay, so a failure does not blank the magnifier.
            state.failure = std::move(newest->error());
        }
    }
    // A patch with an older centre still counts and is returned with its own x and y; one with
    // another radius or identity is held back until a matching answer arrives.
    if (state.texture && state.patch && state.patch->identity == identity && state.patch->r == request.radius())
        return Shown{state.texture.id(), state.patch->x, state.patch->y, state.patch->r};
    return std::nullopt;
}

}  // namespace render::sheets::magnifier
