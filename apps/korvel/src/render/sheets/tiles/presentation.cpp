// Presentation: the resident tiles the view needs painted as textured rectangles over the coarser
// or finer tiles that stand in where needed tiles are missing, cross-fading between two levels
// while the zoom lies between them; and the retry schedule of failed tiles.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "korvel_app/sheet/demand.hpp"
#include "korvel_app/sheet/levels.hpp"
#include "render/sheets/tiles.hpp"
#include "render/sheets/tiles/internal.hpp"

namespace render::sheets::tiles {

namespace display = korvel_content::display;
using ui::tk::Rect;
using ui::tk::Vec2;

namespace {

// A resident tile with no texture, or one not ready yet, counts as missing.
bool ready_resident(const SheetTiles& state, const TileKey& key) {
    auto it = state.resident.find(key);
    return it != state.resident.end() && it->second.texture && native::ready(*it->second.texture);
}

Rect visible_rect(const TileView& view) {
    return {{view.visible_min[0], view.visible_min[1]}, {view.visible_max[0], view.visible_max[1]}};
}

// Where a key's 256-pixel cell lies on the screen; none outside its level's grid.
std::optional<Rect> screen_rect(const SheetTarget& target, const TileView& view, const TileKey& key) {
    const display::PixelSize level = level_size(target, key.address.level);
    auto cell = display::tile_cell(key.address, level);
    if (!cell || level.width == 0 || level.height == 0) return std::nullopt;
    const float sx = view.sheet_max[0] - view.sheet_min[0], sy = view.sheet_max[1] - view.sheet_min[1];
    const float lw = static_cast<float>(level.width), lh = static_cast<float>(level.height);
    // Cell edges are scaled as fractions of the level's size. On a level 1,000 wide, a cell from
    // 256 to 512 on a sheet drawn from 0 to 500 lands at 128 to 256. Neighbouring cells compute
    // their shared edge from the same number, so no seam opens between them.
    return Rect{{view.sheet_min[0] + sx * (static_cast<float>(cell->x) / lw),
                 view.sheet_min[1] + sy * (static_cast<float>(cell->y) / lh)},
                {view.sheet_min[0] + sx * (static_cast<float>(cell->x + cell->width) / lw),
                 view.sheet_min[1] + sy * (static_cast<float>(cell->y + cell->height) / lh)}};
}

// The negated comparisons make a rectangle with a NaN edge count as empty too.
bool empty(const Rect& r) { return !(r.max.x > r.min.x) || !(r.max.y > r.min.y); }

// What remains of `areas` once `cut` is taken away: each area gives up to four rectangles.
std::vector<Rect> subtract(const std::vector<Rect>& areas, const Rect& cut) {
    std::vector<Rect> out;
    for (const Rect& r : areas) {
        const Rect i = r.intersect(cut);
        if (empty(i)) {
            out.push_back(r);
            continue;
        }
        // The strips above and below take the full width, those at the sides only the height of
        // the cut, so the pieces never overlap. Cutting 4 to 6 both ways from a 10 by 10 square
        // leaves 40, 40, 8 and 8, which is 100 less 4.
        if (i.min.y > r.min.y) out.push_back({r.min, {r.max.x, i.min.y}});
        if (r.max.y > i.max.y) out.push_back({{r.min.x, i.max.y}, r.max});
        if (i.min.x > r.min.x) out.push_back({{r.min.x, i.min.y}, {i.min.x, i.max.y}});
        if (r.max.x > i.max.x) out.push_back({{i.max.x, i.min.y}, {r.max.x, i.max.y}});
    }
    return out;
}

// Takes the covers away one by one until nothing is left. An empty area is never reported as
// covered, because subtract keeps whatever a cut does not touch; callers test for emptiness first.
bool covered(Rect area, const std::vector<Rect>& covers) {
    std::vector<Rect> rest{area};
    for (const Rect& c : covers) {
        rest = subtract(rest, c);
        if (rest.empty()) return true;
    }
    return rest.empty();
}

// Coarsest level first; key order among equal levels (stable).
void sort_coarsest_first(std::vector<TileKey>& keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const TileKey& a, const TileKey& b) { return a.address.level > b.address.level; });
}

}  // namespace

namespace presentation {

// Gives the current resident tiles that show through where needed tiles are not ready. With no
// visible keys there are no covers, so each current tile on screen is kept. The set can hold tiles
// that are not ready, or needed ones still waiting; draw sorts those out.
std::optional<std::set<TileKey>> fallback_tiles(const SheetTiles& state, const SheetTarget& target,
                                                const TileView& view) {
    if (!state.visible.empty() &&
        std::all_of(state.visible.begin(), state.visible.end(), [&](const TileKey& k) { return ready_resident(state, k); }))
        return std::nullopt;
    std::vector<Rect> covers;
    for (const TileKey& key : state.visible)
        if (ready_resident(state, key))
            if (auto r = screen_rect(target, view, key)) covers.push_back(*r);
    const Rect visible = visible_rect(view);
    std::set<TileKey> kept;
    for (const auto& [key, tile] : state.resident) {
        if (!is_current(target, key)) continue;
        auto r = screen_rect(target, view, key);
        if (!r) continue;
        // Only the part on screen has to be covered, so a tile is not kept for an area the user
        // cannot see.
        const Rect i = r->intersect(visible);
        if (empty(i)) continue;
        if (!covered(i, covers)) kept.insert(key);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

void draw(const SheetTiles& state, ui::tk::Context& ctx, const ui::tk::Painter& painter, const SheetTarget& target,
          const TileView& view) {
    const std::uint32_t count = target.description ? korvel_app::sheet::demand::level_count(*target.description) : 1;
    const korvel_app::sheet::LevelPair pair = korvel_app::sheet::level_pair(view.scale, count);

    std::vector<TileKey> stand_ins;
    if (auto fallback = fallback_tiles(state, target, view))
        for (const TileKey& k : *fallback)
            if (std::find(state.visible.begin(), state.visible.end(), k) == state.visible.end()) stand_ins.push_back(k);
    sort_coarsest_first(stand_ins);
    std::vector<TileKey> needed = state.visible;
    sort_coarsest_first(needed);

    const Rect visible = visible_rect(view);
    const Rect clip = visible.intersect(painter.clip());
    const ui::tk::Painter clipped = painter.with_clip(clip);

    // The ready tiles of the coarser level of the pair, through which a fading tile shows.
    std::vector<Rect> next_covers;
    if (pair.upper != pair.lower)
        for (const TileKey& k : state.visible)
            if (k.address.level == pair.upper && ready_resident(state, k))
                if (auto r = screen_rect(target, view, k)) next_covers.push_back(*r);

    auto paint = [&](const TileKey& key, bool from_visible) {
        if (state.resident.empty()) {
            ctx.request_repaint();
            return;
        }
        auto it = state.resident.find(key);
        if (it == state.resident.end() || !it->second.texture || !native::ready(*it->second.texture)) return;
        const display::PixelSize level = level_size(target, key.address.level);
        auto cell = display::tile_cell(key.address, level);
        // The texture holds the apron, which can reach beyond the cell, so the coordinates pick
        // out the cell alone. With a cell from 256 to 512 and an apron starting at 254 and 260
        // wide, u runs from 2/260 to 258/260, then is multiplied by the texture's uv scale.
        auto apron = display::tile_grid(key.address, level);
        if (!cell || !apron || apron->width == 0 || apron->height == 0) return;
        auto rect = screen_rect(target, view, key);
        if (!rect) return;
        auto texture = native::texture_id(*it->second.texture);
        if (!texture) return;
        const float aw = static_cast<float>(apron->width), ah = static_cast<float>(apron->height);
        const float u0 = static_cast<float>(cell->x - apron->x) / aw * it->second.uv_scale[0];
        const float v0 = static_cast<float>(cell->y - apron->y) / ah * it->second.uv_scale[1];
        const float u1 = static_cast<float>(cell->x + cell->width - apron->x) / aw * it->second.uv_scale[0];
        const float v1 = static_cast<float>(cell->y + cell->height - apron->y) / ah * it->second.uv_scale[1];
        float opacity = 1;
        // A tile of the finer level fades only where ready coarser tiles lie under all of its
        // visible part; elsewhere it stays opaque so that the background does not show through. A
        // fraction of 0.25 gives an opacity of 0.75.
        if (from_visible && key.address.level == pair.lower && pair.upper != pair.lower) {
            const Rect shown = rect->intersect(visible);
            if (empty(shown) || covered(shown, next_covers)) opacity = 1 - pair.fraction;
        }
        clipped.image(*texture, *rect, Rect{{u0, v0}, {u1, v1}}, ui::tk::Colour::rgb(255, 255, 255).gamma_multiply(opacity));
    };
    for (const TileKey& k : stand_ins) paint(k, false);
    for (const TileKey& k : needed) paint(k, true);
}

}  // namespace presentation

namespace retry {

// A failure marked as not to be retried is never due, whatever its time.
bool due(const TileFailure& failure, double now) { return failure.retry && now >= failure.retry_at; }

void schedule(SheetTiles& state, ui::tk::Context& ctx, const TileKey& key, TileFailure failure) {
    const double now = frame_time(ctx);
    auto current = state.failures.find(key);
    if (failure.retry) {
        // Each repeated failure doubles the last delay within the limits: a first failure starts
        // from 0 and gets the minimum, and a previous 4 seconds becomes 8 if the maximum allows
        // it.
        const double previous = current == state.failures.end() ? 0 : current->second.delay;
        failure.delay = std::clamp(previous * 2, limits::min_retry_seconds, limits::max_retry_seconds);
        failure.retry_at = now + failure.delay;
        // A visible tile needs a frame at its retry time, or an idle screen might not try again;
        // tiles out of view do not wake the interface.
        if (std::find(state.visible.begin(), state.visible.end(), key) != state.visible.end()) {
            const double wait = failure.retry_at - now;
            if (wait > 0)
                ctx.request_repaint_after(std::chrono::duration_cast<ui::tk::Duration>(std::chrono::duration<double>(wait)));
            else
                ctx.request_repaint();
        }
    }
    // The new record replaces the old one, so the next failure doubles from this delay. A record
    // without retry keeps wanted() refusing the key for as long as it stands.
    state.failures[key] = std::move(failure);
}

}  // namespace retry

}  // namespace render::sheets::tiles
