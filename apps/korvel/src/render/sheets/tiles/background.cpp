// The per-frame driver: what the view needs (first without, then within the memory budget), the
// warming rings and the sweep of the whole sheet, the replies of the running tile job, the next
// tile job, the disk sweep, the periodic source check, and the repaints that wake it again.
#include <algorithm>
#include <chrono>

#include "korvel_app/sheet/demand.hpp"
#include "korvel_app/sheet/preparation.hpp"
#include "render/sheets/tiles.hpp"
#include "render/sheets/tiles/internal.hpp"

namespace render::sheets::tiles {

namespace {

using namespace std::chrono_literals;
namespace demand = korvel_app::sheet::demand;
namespace preparation = korvel_app::sheet::preparation;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;

// The negated test sends zero, negative and NaN values to zero, so a moment already past gives an
// immediate repaint. The cap of 1e9 seconds keeps the cast in range: even counted in nanoseconds
// it is 1e18, below the 64-bit limit of about 9.2e18.
ui::tk::Duration seconds(double s) {
    if (!(s > 0)) return ui::tk::Duration::zero();
    return std::chrono::duration_cast<ui::tk::Duration>(std::chrono::duration<double>(std::min(s, 1e9)));
}

// In the demand planner's keys `source` carries the sheet generation and `raster_stamp` the
// content identity. This conversion and `to_demand` must stay exact inverses, because planned keys
// are looked up directly in the resident and failure maps.
TileKey from_demand(const demand::TileKey& k) { return {k.source, k.raster_stamp, {k.level, k.x, k.y}}; }
demand::TileKey to_demand(const TileKey& k) {
    return {k.generation, k.content, k.address.level, k.address.column, k.address.row};
}
std::vector<TileKey> from_demand(const std::vector<demand::TileKey>& keys) {
    std::vector<TileKey> out;
    out.reserve(keys.size());
    for (const auto& k : keys) out.push_back(from_demand(k));
    return out;
}
std::vector<demand::TileKey> to_demand(const std::vector<TileKey>& keys) {
    std::vector<demand::TileKey> out;
    out.reserve(keys.size());
    for (const auto& k : keys) out.push_back(to_demand(k));
    return out;
}

demand::DemandView demand_view(const TileView& v) {
    return {{v.sheet_min[0], v.sheet_min[1]}, {v.sheet_max[0], v.sheet_max[1]},
            {v.visible_min[0], v.visible_min[1]}, {v.visible_max[0], v.visible_max[1]}, v.scale};
}

// Without a budget this is the full-detail demand; with one, the planner gets the host, device and
// format limits to select within. A target without a description needs no tiles.
std::vector<TileKey> request_tiles(const SheetTarget& target, const TileView& view,
                                   const std::optional<demand::DemandBudget>& budget) {
    if (!target.description) return {};
    return from_demand(demand::select_tiles(*target.description, target.generation, demand_view(view), budget));
}

bool contains(const std::vector<TileKey>& list, const TileKey& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// An entry in the resident map is not enough: its texture must be set and also report ready. Code
// that merely asks whether a key is resident therefore uses a weaker test than this one.
bool ready_resident(const SheetTiles& state, const TileKey& key) {
    auto it = state.resident.find(key);
    return it != state.resident.end() && it->second.texture && native::ready(*it->second.texture);
}

// An empty list counts as not ready, although `all_of` alone would give true. With nothing
// visible, the fallback tiles are then not cleared by `plan_rings`, and `update` still goes
// through the budgeted demand.
bool all_ready(const SheetTiles& state, const std::vector<TileKey>& keys) {
    return !keys.empty() && std::all_of(keys.begin(), keys.end(), [&](const TileKey& k) { return ready_resident(state, k); });
}

// Counts whole full-size tiles in the warming room, at most 64. A room of 1,000,000 bytes gives
// 1,000,000 ÷ 67,600 = 14 tiles; the cap is reached from 4,326,400 bytes on.
std::uint64_t ring_capacity(const SheetTiles& state) {
    return std::min<std::uint64_t>(warming_room(state) / limits::full_tile, limits::ring_keys);
}

// The disk job is just flagged here and its object stays until its thread has ended or its answer
// is read. Emptying `planned_for` makes `extend_warming` build new plans for any view that has
// visible tiles, even if the visible keys come out the same.
void forget_sweeps(SheetTiles& state) {
    if (state.disk_job) state.disk_job->cancel->store(true);
    state.disk_retry.reset();
    state.planned_for.clear();
    state.warm_queue.clear();
    state.disk_queue.clear();
}

// The job has been cancelled and its thread no longer uses the job's shared state.
template <class Job>
bool ended_cancelled(const std::optional<Job>& job) {
    // A job that was not cancelled gives false even when its thread has finished, because its
    // answers may still wait in the channel. A thread that is no longer joinable counts as ended.
    return job && job->cancel->load() && (!job->thread.joinable() || job->thread.is_finished());
}

// Builds the ring list from nothing at each call, so it must run before `extend_warming`, which
// appends to it. Resident keys are left out: the list holds what is still to be warmed, not the
// whole neighbourhood.
void plan_rings(SheetTiles& state, const SheetTarget& target) {
    if (all_ready(state, state.visible)) state.fallback.clear();
    if (!state.speculate) {
        state.rings.clear();
        return;
    }
    std::vector<TileKey> candidates;
    if (target.description && state.ring_count > 0)
        candidates = from_demand(demand::ring_demand(*target.description, target.generation, to_demand(state.visible),
                                                     state.ring_count, limits::ring_keys));
    state.rings.clear();
    if (warming_room(state) < limits::full_tile || candidates.empty()) return;
    const std::uint64_t capacity = ring_capacity(state);
    for (const TileKey& k : candidates) {
        // Resident candidates do not use up capacity. With room for 3 tiles and the first 2 of 10
        // candidates resident, the list takes the third, fourth and fifth.
        if (state.rings.size() >= capacity) break;
        if (!state.resident.contains(k)) state.rings.push_back(k);
    }
}

void extend_warming(SheetTiles& state, ui::tk::Context& ctx, const SheetTarget& target) {
    // A changed visible set restarts both sweeps. `forget_sweeps` clears `planned_for`, so the new
    // keys must be stored after it; in the other order the plans would be rebuilt at each call.
    // The warming and disk plans start as equal copies and then advance separately. This is also
    // where a stopped disk sweep gets its next chance.
    if (state.visible != state.planned_for) {
        forget_sweeps(state);
        state.planned_for = state.visible;
        state.warm_plan = target.description ? preparation::plan(*target.description, to_demand(state.visible))
                                             : preparation::PreparationPlan{};
        state.disk_plan = state.warm_plan;
        state.warm_exhausted = false;
        state.disk_stopped = false;
    }
    if (!state.speculate || state.ring_count == 0 || state.visible.empty()) return;
    // Below one full tile of room, warming is pressed and the queue is left as it is, so the sweep
    // goes on from the same place once there is room again.
    state.memory_pressed = warming_room(state) < limits::full_tile;
    if (state.memory_pressed) return;
    // Keys leave the warming queue here, not when they are copied into the rings. A key is thus
    // offered again at each call until it is resident or has failed, and a failed tile cannot hold
    // up the sweep.
    std::erase_if(state.warm_queue,
                  [&](const TileKey& k) { return state.resident.contains(k) || state.failures.contains(k); });
    // A new batch is taken once the queue has run dry. No batch at all means the plan is finished.
    // A batch whose keys are all resident or failed leaves the queue empty, and the repaint
    // request then lets a later frame take the next one.
    if (state.warm_queue.empty() && !state.warm_exhausted && target.description) {
        auto batch = preparation::next_batch(state.warm_plan, *target.description, target.generation, limits::sweep_batch);
        if (!batch) {
            state.warm_exhausted = true;
        } else {
            for (const auto& d : *batch) {
                const TileKey k = from_demand(d);
                if (!state.resident.contains(k) && !state.failures.contains(k)) state.warm_queue.push_back(k);
            }
            ctx.request_repaint();
        }
    }
    const std::uint64_t capacity = ring_capacity(state);
    // Sweep keys fill what the nearby rings left of the capacity. With a capacity of 14 and 9 ring
    // keys, at most 5 keys of the queue are added.
    for (const TileKey& k : state.warm_queue) {
        if (state.rings.size() >= capacity) break;
        if (contains(state.rings, k) || contains(state.visible, k)) continue;
        state.rings.push_back(k);
    }
}

// Step 2: the periodic check of the shown sheet's source. Gives a text that ends the frame.
std::optional<std::string> check_source(SheetTiles& state, ui::tk::Context& ctx, const SheetTarget& target) {
    // A recorded failure is sticky: as long as the target keeps this generation, the same text
    // comes back and `update` ends before any tile work. A target with another generation passes
    // on.
    if (state.validation_failure && state.validation_failure->first == target.generation)
        return state.validation_failure->second;
    if (state.validation) {
        auto answer = state.validation->first.try_recv();
        // The outer optional tells whether the check has ended, the inner one holds its failure
        // text, empty when the source is unchanged. A channel closed without an answer means the
        // thread ended early and counts as a failure; an empty open channel means the check still
        // runs.
        std::optional<std::optional<std::string>> finished;
        if (answer)
            finished = std::move(*answer);
        else if (answer.error() == korvel_base::RecvError::Disconnected)
            finished = std::optional<std::string>(std::string(texts::validation_failed));
        if (finished) {
            const std::uint64_t generation = state.validation->second;
            state.validation.reset();
            // An answer about another generation is dropped, so a sheet shown before cannot fail
            // the present one.
            if (*finished && generation == target.generation) {
                std::string text = std::move(**finished);
                state.validation_failure = std::pair{generation, text};
                reset(state);
                while (!state.resident.empty()) evict(state, state.resident.begin()->first);
                return text;
            }
        }
    }
    if (state.validation) return std::nullopt;
    const korvel_base::Instant instant = state.clock->now();
    // The two seconds run from the start of one check to the start of the next. A check that took
    // 5 seconds may be followed by a new one in the very frame that reads its answer. The instant
    // is stored before the thread starts, so a failed start also waits its turn.
    if (instant.saturating_since(state.validation_tried_at) < 2s) return std::nullopt;
    state.validation_tried_at = instant;
    auto [sender, receiver] = korvel_base::Channel<std::optional<std::string>>::one_slot();
    ui::tk::RepaintHandle repaint = ctx.repaint_handle();
    auto thread = korvel_base::spawn(*state.spawner, std::string(validate_thread_name),
                                     [session = target.session, sender = std::move(sender), repaint]() mutable {
                                         // The session lock is taken on this thread, so waiting
                                         // for it does not hold up the frame loop. An empty result
                                         // means the check passed.
                                         std::optional<std::string> result;
                                         if (!session) {
                                             result = std::string(korvel_content::display::session_unavailable_text);
                                         } else if (auto guard = session->lock(); !guard) {
                                             result = std::string(texts::poisoned);
                                         } else if (auto checked = (*guard)->revalidate(); !checked) {
                                             result = checked.error().display_text();
                                         }
                                         (void)sender.try_send(std::move(result));
                                         // Requested after the answer is sent, so that the frame
                                         // it wakes can find the answer in the channel.
                                         repaint.request();
                                     });
    if (!thread) return std::string(texts::cannot_validate) + std::string(thread.error().text());
    // The thread is not joined; its answer comes through the channel and its copy of the session
    // pointer keeps the session alive. The generation is stored beside the receiver to recognise
    // an outdated answer.
    thread->detach();
    state.validation.emplace(std::move(receiver), target.generation);
    return std::nullopt;
}

}  // namespace

namespace background {

// The order of the steps matters: releases are settled before memory is counted, demand is known
// before replies are judged, and replies are taken before the next job is chosen. A returned text
// ends the frame at that point, so the later steps, the wake-up requests among them, do not run.
std::optional<std::string> update(SheetTiles& state, ui::tk::Context& ctx, const SheetTarget& target,
                                  const TileView& view) {
    const double now = frame_time(ctx);
    const std::uint64_t content = target.description ? target.description->identity : 0;

    // 1. Housekeeping; releases whose frames the GPU has passed are let go.
    if (ended_cancelled(state.disk_job)) state.disk_job.reset();
    if (ended_cancelled(state.tile_job)) state.tile_job.reset();
    // Without completion counters there is no marker to wait for, so the evicted bytes stop
    // counting at once.
    if (!state.completion)
        state.releases.clear();
    else
        std::erase_if(state.releases, [&](const TextureRelease& r) { return native::reached(*state.completion, r.marker); });
    // A move restarts the sweeps and the settling time: a change at 10.0 seconds holds the disk
    // sweep back until 10.2. The tile job is not touched here; step 11 decides whether its key is
    // still needed. A view containing NaN differs from itself and therefore restarts this in each
    // frame.
    if (!state.view || !same_view(*state.view, view)) {
        forget_sweeps(state);
        state.view = view;
        state.settle_at = now + limits::settle_seconds;
    }

    // 2. Source check.
    if (auto text = check_source(state, ctx, target)) return text;

    // 3. Block format.
    auto format = native::block_format(ctx);
    if (!format) return std::move(format).error();

    // 4. Ideal demand.
    std::vector<TileKey> ideal = request_tiles(target, view, std::nullopt);
    // Summed over the ideal tiles, not the reduced set of step 5, so the figure shows the memory
    // full detail would take even while the budget denies it. Keys without a size add nothing.
    std::uint64_t visible_bytes = 0;
    for (const TileKey& k : ideal)
        if (auto f = figures(target, k); f.device_bytes) visible_bytes = sat_add(visible_bytes, *f.device_bytes);
    state.visible_device_bytes = visible_bytes;

    // 5. Budgeted demand.
    if (all_ready(state, ideal)) {
        // When full detail is already on the GPU, the budget is not applied to it, so a budget
        // that shrinks later does not by itself coarsen the shown tiles.
        state.visible = ideal;
    } else {
        // Keeps one full tile free for an arrival, or half the budget when it holds fewer than
        // two. A budget of 67,108,864 leaves 67,041,264 for demand; one of 100,000 leaves 50,000.
        const std::uint64_t headroom =
            state.device_budget < 2 * limits::full_tile ? state.device_budget / 2 : limits::full_tile;
        state.visible = request_tiles(
            target, view, demand::DemandBudget{state.host_budget, floor_sub(state.device_budget, headroom), *format});
    }
    {
        // Both sets are measured, since the ideal tiles may be larger than the ones the budget
        // allows now.
        std::uint64_t working = 0, device = 0;
        auto consider = [&](const TileKey& k) {
            const KeyFigures f = figures(target, k);
            if (!f.working || !f.device_bytes) return;
            working = std::max(working, f.working->working_bytes);
            device = std::max(device, *f.device_bytes);
        };
        for (const TileKey& k : state.visible) consider(k);
        for (const TileKey& k : ideal) consider(k);
        state.largest_working = working;
        state.largest_device = device;
        // The focus is the largest preparation among tiles last refused for lack of memory. A 258
        // × 258 rectangle rounds up to 260 × 260, and × 64 gives 4,326,400 bytes; with 64 KiB
        // added that is 4,391,936, or 37,880,832 with the 32 MiB for ASTC.
        std::uint64_t focus = 0;
        auto focus_on = [&](const TileKey& k) {
            if (k.generation != target.generation || k.content != content) return;
            if (auto f = figures(target, k); f.rect) focus = std::max(focus, preparation_allowance(*f.rect, *format));
        };
        if (state.resource_limited_key && !state.resident.contains(*state.resource_limited_key))
            focus_on(*state.resource_limited_key);
        if (state.disk_retry) focus_on(state.disk_retry->first);
        state.focus_allowance = focus;
    }

    // 6. Memory limit.
    state.memory_limited = ideal != state.visible;

    // 7. Fallback set.
    if (auto fallback = presentation::fallback_tiles(state, target, view))
        state.fallback = std::move(*fallback);
    else
        state.fallback.clear();

    // An arrival parked until the GPU let go of evicted memory is offered again.
    if (state.parked && !state.paused) {
        // The slot is emptied before the tile is offered, leaving it free should the tile have to
        // be parked again. A tile that is no longer taken is dropped with its pixels.
        ParkedArrival parked = std::move(*state.parked);
        state.parked.reset();
        if (!state.resident.contains(parked.key)) {
            const bool is_visible = contains(state.visible, parked.key);
            const bool room = sat_add(used_device(state), native::device_bytes(ctx, parked.tile)) <=
                              floor_sub(state.device_budget, limits::full_tile);
            // A visible tile is offered whatever the room. A warming tile must belong to this
            // sheet and leave one full tile of the budget free, and the visible tiles must number
            // fewer than the budget holds: 992 for 67,108,864 bytes.
            const bool take = is_visible || (state.speculate && parked.key.generation == target.generation &&
                                             parked.key.content == content &&
                                             state.visible.size() < state.device_budget / limits::full_tile && room);
            if (take) {
                std::set<TileKey> demand_set(state.visible.begin(), state.visible.end());
                demand_set.insert(parked.key);
                if (auto text = residency::accept(state, ctx, parked.key, std::move(parked.tile), demand_set)) return text;
            }
        }
    }

    // 8. Warming.
    plan_rings(state, target);
    extend_warming(state, ctx, target);

    // 9. Demand set.
    std::set<TileKey> wanted_keys(state.visible.begin(), state.visible.end());
    // This set stays fixed for steps 11 and 12, though step 13 plans the rings anew.
    wanted_keys.insert(state.rings.begin(), state.rings.end());

    // 10. Stale failures.
    std::erase_if(state.failures, [&](const auto& entry) {
        return entry.first.generation != target.generation || entry.first.content != content;
    });

    // 11. Tile job relevance: warming yields to any missing visible tile.
    if (state.tile_job) {
        const TileKey& current = state.tile_job->current;
        const bool visible_missing = std::any_of(state.visible.begin(), state.visible.end(),
                                                 [&](const TileKey& k) { return !state.resident.contains(k); });
        // Two cases cancel the job: its current key is no longer wanted, or that key is a warming
        // tile while a visible one is missing. The flagged job keeps its place until its thread
        // has ended, so no second tile job starts beside it.
        if (wanted_keys.empty() || !wanted_keys.contains(current) || (!contains(state.visible, current) && visible_missing))
            state.tile_job->cancel->store(true);
    }

    // 12. Replies.
    for (std::size_t n = 0; n < limits::replies_per_frame && !state.parked; ++n) {
        if (!state.tile_job || state.tile_job->cancel->load()) break;
        TileJob& job = *state.tile_job;
        auto received = job.replies.try_recv();
        if (!received && received.error() != korvel_base::RecvError::Disconnected) break;
        // A channel closed with keys still queued yields a worker failure for the front key in
        // each pass. With 3 keys left, three passes make such a reply and a fourth finds the queue
        // empty and ends the job.
        if (job.cancel->load() || job.queue.empty()) {
            // A cancelled job goes with its reply; a closed channel after the last key ends it.
            state.tile_job.reset();
            break;
        }
        korvel_content::display::Reply reply =
            received ? std::move(*received)
                     : korvel_content::display::Reply(
                           std::unexpected(ContentError(ContentErrorKind::Io, std::string(texts::worker_failed))));
        // Replies carry no key here; they are matched by order alone. The key must therefore be
        // popped for each reply, also for one that is then thrown away as unwanted.
        const TileKey key = job.queue.front();
        job.queue.pop_front();
        job.current = key;
        if (!wanted_keys.contains(key)) continue;
        // Remembers the key last refused for memory, which step 5 of the next frame turns into the
        // focus allowance. Any other reply for the same key clears it.
        if (!reply && reply.error().kind == ContentErrorKind::ResourceLimit)
            state.resource_limited_key = key;
        else if (state.resource_limited_key == key)
            state.resource_limited_key.reset();
        std::optional<std::string> text;
        if (contains(state.visible, key)) {
            // A visible arrival is accepted with the visible keys alone as demand; a warming one
            // is accepted with the ring keys included.
            const std::set<TileKey> visible_set(state.visible.begin(), state.visible.end());
            residency::Arrival arrival = reply ? residency::Arrival(std::move(*reply))
                                               : residency::Arrival(korvel_content::model_textures::tile_helper(reply.error()));
            text = residency::accept(state, ctx, key, std::move(arrival), visible_set);
        } else if (reply) {
            // A warming tile that would eat into the last full tile of the budget is dropped
            // without a failure record, so no retry delay is set for it here.
            if (sat_add(used_device(state), native::device_bytes(ctx, *reply)) <= floor_sub(state.device_budget, limits::full_tile))
                text = residency::accept(state, ctx, key, std::move(*reply), wanted_keys);
        } else {
            text = residency::accept(state, ctx, key, korvel_content::model_textures::tile_helper(reply.error()), wanted_keys);
        }
        if (text) return text;
    }

    // 13. Warming again, with the arrivals.
    plan_rings(state, target);
    // The arrivals changed what is resident and how much room is left, so the rings are planned
    // again before step 17 picks from them.
    extend_warming(state, ctx, target);

    // 14. The sheet shown.
    state.shown = std::pair{target.generation, content};

    // 15. Coverage.
    {
        std::set<TileKey> targets(state.visible.begin(), state.visible.end());
        targets.insert(state.rings.begin(), state.rings.end());
        // One key without a size, or a sum past 64 bits, makes the total absent, and it stays
        // absent for the remaining keys.
        std::optional<std::uint64_t> bytes = 0;
        std::uint64_t resident_count = 0, resident_bytes = 0;
        bool all_resident = true;
        for (const TileKey& k : targets) {
            const KeyFigures f = figures(target, k);
            if (!f.device_bytes || !bytes || *bytes > UINT64_MAX - *f.device_bytes)
                bytes.reset();
            else
                *bytes += *f.device_bytes;
            if (auto it = state.resident.find(k); it != state.resident.end()) {
                ++resident_count;
                resident_bytes = sat_add(resident_bytes, it->second.device_bytes);
            } else {
                all_resident = false;
            }
        }
        state.target_device_bytes = bytes;
        // Targets, resident targets and their bytes. Ring keys are by construction not resident,
        // so a single one keeps the status from reading fully cached; an empty target set does
        // read so.
        state.coverage = std::array<std::uint64_t, 3>{targets.size(), resident_count, resident_bytes};
        state.cache_status =
            all_resident ? texts::fully_cached : (state.speculate ? texts::preparing : texts::paused_for_pressure);
    }

    // 16. Use stamps.
    state.use_tick = sat_add(state.use_tick, 1);
    for (auto& [key, tile] : state.resident)
        if (contains(state.visible, key) || state.fallback.contains(key)) tile.stamp = state.use_tick;

    // 17. The next tile job.
    if (!state.tile_job && !state.parked) {
        std::optional<TileKey> next;
        for (const TileKey& k : state.visible)
            if (wanted(state, k, now)) {
                next = k;
                break;
            }
        // Warming asks for all visible tiles to be resident, not merely for none to be startable.
        // A visible tile waiting for its retry time therefore holds warming back.
        const bool visible_resident = std::all_of(state.visible.begin(), state.visible.end(),
                                                  [&](const TileKey& k) { return state.resident.contains(k); });
        if (!next && visible_resident)
            for (const TileKey& k : state.rings)
                if (wanted(state, k, now)) {
                    next = k;
                    break;
                }
        if (next)
            if (auto text = worker::start_job(state, ctx, target, *next)) return text;
    }

    // 18. The disk job's answer.
    const bool ready = visible_ready(state);
    if (state.disk_job) {
        DiskJob& job = *state.disk_job;
        // The disk sweep yields as soon as a visible tile is not ready or speculation is off.
        if (!(ready && state.speculate)) job.cancel->store(true);
        auto answer = job.result.try_recv();
        if (!answer) {
            if (answer.error() == korvel_base::RecvError::Disconnected) {
                state.disk_stopped = true;
                state.disk_job.reset();
            }
        } else if (job.cancel->load()) {
            state.disk_job.reset();
        } else {
            const TileKey key = state.disk_key;
            if (*answer) {
                // A successful answer of false ends the sweep, as does any error other than a
                // memory refusal. It stays ended until the visible set is planned anew.
                if (!**answer) state.disk_stopped = true;
                state.disk_retry.reset();
            } else if (answer->error().kind == ContentErrorKind::ResourceLimit) {
                // The refused key returns to the front, so the same tile is tried next. The delay
                // doubles within its bounds: 1, 2, 4, 8, 16, then 30 seconds, and a success resets
                // it.
                state.disk_queue.push_front(key);
                TileFailure failure = korvel_content::model_textures::tile_helper(answer->error());
                const double previous = state.disk_retry ? state.disk_retry->second.delay : 0;
                failure.delay = std::clamp(previous * 2, limits::min_retry_seconds, limits::max_retry_seconds);
                failure.retry_at = now + failure.delay;
                state.disk_retry = std::pair{key, std::move(failure)};
                ctx.request_repaint_after(1s);
            } else {
                state.disk_stopped = true;
            }
            state.disk_job.reset();
        }
    }

    // 19. The disk sweep, once the view has settled and everything near it is ready.
    if (ready && state.speculate && state.ring_count > 0 && !state.tile_job && !state.disk_job && !state.disk_stopped &&
        !state.paused && state.allowance_held && !state.parked) {
        const bool ring_missing =
            std::any_of(state.rings.begin(), state.rings.end(), [&](const TileKey& k) { return wanted(state, k, now); });
        bool start = true;
        // The sweep waits for a still view first and for the startable ring tiles second, so it
        // does not compete with tiles near the view.
        if (state.settle_at > now) {
            ctx.request_repaint_after(seconds(state.settle_at - now));
            start = false;
        } else if (ring_missing) {
            start = false;
        } else if (state.disk_queue.empty()) {
            std::optional<std::vector<demand::TileKey>> batch;
            if (target.description)
                batch = preparation::next_batch(state.disk_plan, *target.description, target.generation, limits::sweep_batch);
            if (!batch) {
                state.disk_stopped = true;
                start = false;
            } else {
                for (const auto& d : *batch) state.disk_queue.push_back(from_demand(d));
                // Also covers an empty batch: nothing starts in this frame, and the repaint lets
                // the next one go on with the plan.
                ctx.request_repaint();
                start = !state.disk_queue.empty();
            }
        }
        if (start) {
            const TileKey key = state.disk_queue.front();
            const KeyFigures f = figures(target, key);
            if (!f.working) return std::string(texts::invalid_disk_tile);
            // The key is still at the front here and is popped just before its thread starts.
            // Waiting for host memory or for the retry time thus loses no tile.
            if (floor_sub(state.host_allowance, used_host(state)) >= f.working->working_bytes) {
                if (state.disk_retry && state.disk_retry->first == key && !retry::due(state.disk_retry->second, now)) {
                    ctx.request_repaint_after(seconds(state.disk_retry->second.retry_at - now));
                } else {
                    state.disk_queue.pop_front();
                    auto job = disk_thread(ctx, target.session, target.sheet, key.address, f.working->working_bytes,
                                           *state.spawner);
                    if (!job) return std::move(job).error();
                    state.disk_job.emplace(std::move(*job));
                    state.disk_key = key;
                }
            }
        }
    }

    // 20. The retry wake-up.
    if (!state.tile_job && !state.parked) {
        // Finds the soonest retry among missing visible tiles. With retries due at 12.5 and 14
        // seconds and the time at 12, the repaint comes after 0.5 seconds; one already due comes
        // at once.
        std::optional<double> earliest;
        for (const TileKey& k : state.visible) {
            if (state.resident.contains(k)) continue;
            auto it = state.failures.find(k);
            if (it == state.failures.end() || !it->second.retry) continue;
            if (!earliest || it->second.retry_at < *earliest) earliest = it->second.retry_at;
        }
        if (earliest) ctx.request_repaint_after(seconds(*earliest - now));
    }

    // 21. Cancelled jobs still ending, and memory the GPU still holds.
    if ((state.disk_job && state.disk_job->cancel->load()) || (state.tile_job && state.tile_job->cancel->load()) ||
        !state.releases.empty())
        ctx.request_repaint_after(16ms);
    return std::nullopt;
}

}  // namespace background

}  // namespace render::sheets::tiles
