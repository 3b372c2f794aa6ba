#include "korvel_app/model/sky_visibility.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <emmintrin.h>

#include "korvel_app/model/scene.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_base/vecmath.hpp"

namespace korvel_app::model::sky_visibility {

namespace {

constexpr std::string_view trace_target = "korvel::model::sky_visibility";
constexpr float inf = std::numeric_limits<float>::infinity();

struct Bounds {
    Vec3 min{inf, inf, inf};
    Vec3 max{-inf, -inf, -inf};
    void take(const Vec3& p) {
        for (int axis = 0; axis < 3; ++axis) {
            // A NaN compares false and leaves the bound as it was.
            if (p[axis] < min[axis]) min[axis] = p[axis];
            if (p[axis] > max[axis]) max[axis] = p[axis];
        }
    }
};

// The included triangles in runs of at most `run_triangles`, in instance order, handed out to
// the workers of the bounds and voxelisation stages one at a time.
constexpr std::uint64_t run_triangles = 16'384;

struct Run {
    std::size_t batch = 0;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

std::vector<Run> runs_of(const TriangleBatches& batches) {
    std::vector<Run> runs;
    for (std::size_t b = 0; b < batches.batch_count(); ++b) {
        if (batches.is_zone(b)) continue;
        const std::uint64_t count = batches.triangle_count(b);
        if (count == 0) runs.push_back({b, 0, 0});  // still asks about cancellation
        for (std::uint64_t first = 0; first < count; first += run_triangles)
            runs.push_back({b, first, std::min(count, first + run_triangles)});
    }
    return runs;
}

// Runs `work(run, worker)` for every run on up to `processors` threads (this one among them),
// each worker taking the next run in turn; false when `work` answers false (every worker then
// stops at its next run) or a worker could not be joined. `worker` numbers the threads from 0.
template <class Work>
bool in_parallel(const std::vector<Run>& runs, unsigned processors, korvel_base::Spawner& spawner, Work&& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto body = [&](unsigned worker) {
        for (std::size_t k; !stop.load(std::memory_order_relaxed) && (k = next++) < runs.size();)
            if (!work(runs[k], worker)) stop = true;
    };
    const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(processors, std::max<std::size_t>(1, runs.size())));
    std::vector<korvel_base::JoinHandle<void>> threads;
    for (unsigned t = 1; t < wanted; ++t) {
        auto started = korvel_base::spawn(spawner, "", [&body, t] { body(t); });
        if (!started) break;  // the others, and this thread, take the rest
        threads.push_back(std::move(*started));
    }
    body(0);
    bool joined = true;
    for (auto& thread : threads) joined = thread.join().has_value() && joined;
    return joined && !stop;
}

unsigned processors_of(const Options& options) {
    const unsigned processors = options.processors != 0 ? options.processors : std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

// 1. Bounds of every included triangle; none when one cannot be resolved. The runs' bounds are
// merged afterwards: a minimum and a maximum do not depend on the order they are taken in.
std::optional<Bounds> scene_bounds(const TriangleBatches& batches, const std::vector<Run>& runs, unsigned processors,
                                   korvel_base::Spawner& spawner) {
    std::vector<Bounds> found(processors);
    const bool resolved = in_parallel(runs, processors, spawner, [&](const Run& run, unsigned worker) {
        Bounds& bounds = found[worker];
        for (std::uint64_t n = run.first; n < run.end; ++n) {
            const auto t = batches.triangle(run.batch, n);
            if (!t) return false;
            for (const Vec3& p : *t) bounds.take(p);
        }
        return true;
    });
    if (!resolved) return std::nullopt;
    Bounds bounds;
    for (const Bounds& b : found) {
        for (int axis = 0; axis < 3; ++axis) {
            bounds.min[axis] = std::min(bounds.min[axis], b.min[axis]);
            bounds.max[axis] = std::max(bounds.max[axis], b.max[axis]);
        }
    }
    return bounds;
}

// ceil(q) as a cell count: a negative or NaN quotient counts as 0.
std::uint32_t cells_for(float quotient) {
    if (!(quotient > 0)) return 0;
    const float up = std::ceil(quotient);
    return up >= static_cast<float>(limits::cells_from_extent) ? limits::cells_from_extent
                                                               : static_cast<std::uint32_t>(up);
}

// 2. The grid over the bounds; none for an empty or unbounded extent.
std::optional<OccupancyGrid> grid_for(const Bounds& bounds) {
    const Vec3 extent{bounds.max[0] - bounds.min[0], bounds.max[1] - bounds.min[1], bounds.max[2] - bounds.min[2]};
    const float largest = std::max(std::max(std::max(extent[0], 0.0f), extent[1]), extent[2]);
    if (largest == 0 || largest == inf) return std::nullopt;
    OccupancyGrid grid;
    grid.cell = std::max(largest / static_cast<float>(limits::cells_from_extent), limits::smallest_cell);
    std::size_t cells = 1;
    for (int axis = 0; axis < 3; ++axis) {
        grid.counts[axis] = cells_for(extent[axis] / grid.cell) + 3;
        grid.origin[axis] = bounds.min[axis] - grid.cell;
        cells *= grid.counts[axis];
    }
    grid.cells.assign(cells, 0);
    return grid;
}

using korvel_base::vecmath::distance;

// M for an edge length: ceil(L / half a cell), saturating (negative or NaN gives 0), at least 1.
// Capped at 2^32, whose sample count already far exceeds any budget.
std::uint64_t subdivisions(float longest, float cell) {
    constexpr std::uint64_t cap = std::uint64_t{1} << 32;
    const float q = std::ceil(longest / (0.5f * cell));
    std::uint64_t m = 0;
    if (q > 0) m = q >= static_cast<float>(cap) ? cap : static_cast<std::uint64_t>(q);
    return std::max<std::uint64_t>(m, 1);
}

std::size_t index_of(const OccupancyGrid& grid, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (std::size_t{z} * grid.counts[1] + y) * grid.counts[0] + x;
}

// The cell a grid coordinate falls in, when it lies inside the grid.
std::optional<std::size_t> cell_at(const OccupancyGrid& grid, const Vec3& g) {
    for (int axis = 0; axis < 3; ++axis)
        if (!(g[axis] >= 0 && g[axis] < static_cast<float>(grid.counts[axis]))) return std::nullopt;
    return index_of(grid, static_cast<std::uint32_t>(g[0]), static_cast<std::uint32_t>(g[1]),
                    static_cast<std::uint32_t>(g[2]));
}

enum class Voxelised { Done, OverBudget, Canceled };


// 3. Marks every cell a triangle sample falls in. The budget ends the computation as soon as
// the samples counted so far exceed it, and the count only grows, so that it ends it exactly
// when all the triangles' samples together exceed it, in whatever order the runs are taken: the
// runs are sampled on worker threads into grids of their own, merged afterwards (a cell is set
// when any sample fell in it). Cancellation is asked before each run.
Voxelised voxelise(const TriangleBatches& batches, const std::vector<Run>& runs, OccupancyGrid& grid,
                   const std::function<bool()>& canceled, unsigned processors, korvel_base::Spawner& spawner) {
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> over{false}, stopped{false};
    std::vector<std::vector<std::uint8_t>> marked(processors);
    const bool done = in_parallel(runs, processors, spawner, [&](const Run& run, unsigned worker) {
        if (canceled && canceled()) {
            stopped = true;
            return false;
        }
        const __m128 origin = _mm_setr_ps(grid.origin[0], grid.origin[1], grid.origin[2], 0);
        const __m128 cell_edge = _mm_set1_ps(grid.cell);
        const __m128 zero = _mm_setzero_ps();
        const __m128 counts = _mm_setr_ps(static_cast<float>(grid.counts[0]), static_cast<float>(grid.counts[1]),
                                          static_cast<float>(grid.counts[2]), 1);
        std::vector<std::uint8_t>& cells = marked[worker];
        if (cells.empty()) cells.assign(grid.cells.size(), 0);
        const std::uint64_t before = total.load(std::memory_order_relaxed);
        std::uint64_t counted = before;
        for (std::uint64_t n = run.first; n < run.end; ++n) {
            const auto t = batches.triangle(run.batch, n);
            if (!t) continue;
            const auto& [p0, p1, p2] = *t;
            const float longest = std::max({distance(p0, p1), distance(p1, p2), distance(p2, p0)});
            const std::uint64_t m = subdivisions(longest, grid.cell);
            const std::uint64_t samples = (m + 1) * (m + 2) / 2;
            // Counted per run and added to the shared count once a run is done; the shared count
            // seen at the run's start is a part of the total, so exceeding the budget with it
            // means the total exceeds it.
            if (samples > limits::samples - counted) {
                over = true;
                return false;
            }
            counted += samples;
            // The three axes of a sample in the lanes of one register: the same operations in the
            // same order as one axis at a time, so the same cells.
            const float steps = static_cast<float>(m);
            const __m128 corner0 = _mm_setr_ps(p0[0], p0[1], p0[2], 0);
            const __m128 corner1 = _mm_setr_ps(p1[0], p1[1], p1[2], 0);
            const __m128 corner2 = _mm_setr_ps(p2[0], p2[1], p2[2], 0);
            for (std::uint64_t a = 0; a <= m; ++a) {
                const float u = static_cast<float>(a) / steps;
                const __m128 along1 = _mm_mul_ps(_mm_set1_ps(u), corner1);
                for (std::uint64_t bb = 0; bb <= m - a; ++bb) {
                    const float v = static_cast<float>(bb) / steps;
                    const float w = 1 - u - v;
                    const __m128 point = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w), corner0), along1),
                                                    _mm_mul_ps(_mm_set1_ps(v), corner2));
                    const __m128 g = _mm_div_ps(_mm_sub_ps(point, origin), cell_edge);
                    // Inside when 0 ≤ g < n on the three axes (a NaN is outside).
                    const int inside = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(g, zero), _mm_cmplt_ps(g, counts)));
                    if ((inside & 7) != 7) continue;
                    alignas(16) std::int32_t at[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_cvttps_epi32(g));
                    cells[(std::size_t(at[2]) * grid.counts[1] + std::size_t(at[1])) * grid.counts[0] +
                          std::size_t(at[0])] = 1;
                }
            }
        }
        const std::uint64_t own = counted - before;
        if (total.fetch_add(own) + own > limits::samples) {
            over = true;
            return false;
        }
        return true;
    });
    if (stopped) return Voxelised::Canceled;
    if (over) return Voxelised::OverBudget;
    if (!done) return Voxelised::OverBudget;  // a worker that could not be joined leaves no grid
    for (const auto& cells : marked)
        for (std::size_t i = 0; i < cells.size(); ++i) grid.cells[i] |= cells[i];
    return Voxelised::Done;
}

// 7. Each cell's byte: an empty cell its own visibility, a solid one the mean of its empty face
// neighbours.
std::vector<std::uint8_t> pack(const OccupancyGrid& grid, std::span<const float> field) {
    const auto [nx, ny, nz] = grid.counts;
    std::vector<std::uint8_t> values(field.size());
    for (std::uint32_t z = 0; z < nz; ++z) {
        for (std::uint32_t y = 0; y < ny; ++y) {
            for (std::uint32_t x = 0; x < nx; ++x) {
                const std::size_t i = index_of(grid, x, y, z);
                float value = field[i];
                if (grid.cells[i] != 0) {
                    float sum = 0;
                    int open = 0;
                    auto take = [&](bool inside, std::size_t j) {
                        if (inside && grid.cells[j] == 0) {
                            sum += field[j];
                            ++open;
                        }
                    };
                    take(x > 0, x > 0 ? i - 1 : 0);
                    take(x + 1 < nx, i + 1);
                    take(y > 0, y > 0 ? i - nx : 0);
                    take(y + 1 < ny, i + nx);
                    take(z > 0, z > 0 ? i - std::size_t{nx} * ny : 0);
                    take(z + 1 < nz, i + std::size_t{nx} * ny);
                    value = open == 0 ? 0.0f : sum / static_cast<float>(open);
                }
                values[i] = static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f));
            }
        }
    }
    return values;
}

}  // namespace

const Directions& directions() {
    static const Directions set = [] {
        Directions out{};
        for (std::size_t k = 0; k < out.size(); ++k) {
            const float y = (static_cast<float>(k) + 0.5f) * 0.98f * 0.03125f + 0.02f;
            const float r = std::sqrt(1 - y * y);
            const float phi = static_cast<float>(k) * 2.3999631f;
            out[k] = {r * std::cos(phi), y, r * std::sin(phi)};
        }
        return out;
    }();
    return set;
}

void trace_chunk(const OccupancyGrid& grid, const Directions& set, std::span<float> chunk, std::size_t first_cell,
                 const std::function<bool()>& canceled) {
    const auto [nx, ny, nz] = grid.counts;
    const std::size_t slice = std::size_t{nx} * ny;
    const std::uint64_t steps = 2 * (std::uint64_t{nx} + ny + nz);
    for (std::size_t k = 0; k < chunk.size(); ++k) {
        const std::size_t i = first_cell + k;
        if ((k == 0 || i % slice == 0) && canceled && canceled()) return;
        if (grid.cells[i] != 0) continue;
        const Vec3 centre{static_cast<float>(i % nx) + 0.5f, static_cast<float>((i / nx) % ny) + 0.5f,
                          static_cast<float>(i / slice) + 0.5f};
        int open = 0;
        for (const Vec3& d : set) {
            bool blocked = false;
            for (std::uint64_t s = 1; s <= steps; ++s) {
                const float t = 0.5f * static_cast<float>(s);
                Vec3 g;
                for (int axis = 0; axis < 3; ++axis) {
                    const float w = grid.origin[axis] + (centre[axis] + t * d[axis]) * grid.cell;
                    g[axis] = (w - grid.origin[axis]) / grid.cell;
                }
                const auto cell = cell_at(grid, g);
                if (!cell) break;  // left the grid: open
                if (grid.cells[*cell] != 0) {
                    blocked = true;
                    break;
                }
            }
            if (!blocked) ++open;
        }
        chunk[k] = static_cast<float>(open) * 0.03125f;
    }
}

bool run_chunks(std::span<float> field, std::size_t slices_per_chunk, const Directions& set, const OccupancyGrid& grid,
                const std::function<bool()>& canceled, korvel_base::Spawner& spawner) {
    const std::size_t chunk_cells = slices_per_chunk * grid.counts[0] * grid.counts[1];
    // Set when a worker could not be started: the running ones stop at their next slice.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const std::function<bool()> stopped = [stop, &canceled] {
        return stop->load(std::memory_order_relaxed) || (canceled && canceled());
    };
    std::vector<korvel_base::JoinHandle<void>> workers;
    bool sound = true;
    for (std::size_t first = 0; first < field.size(); first += chunk_cells) {
        const auto chunk = field.subspan(first, std::min(chunk_cells, field.size() - first));
        auto worker = korvel_base::spawn(spawner, "", [&grid, &set, chunk, first, &stopped] {
            trace_chunk(grid, set, chunk, first, stopped);
        });
        if (!worker) {
            korvel_base::trace::warn(trace_target, "sky visibility worker could not be started",
                                     {{"error", std::string(worker.error().text())}});
            stop->store(true);
            sound = false;
            break;
        }
        workers.push_back(std::move(*worker));
    }
    for (auto& worker : workers) {
        if (auto joined = worker.join(); !joined) {
            korvel_base::trace::warn(trace_target, "sky visibility worker failed", {{"error", joined.error().message}});
            sound = false;
        }
    }
    return sound;
}

std::expected<std::optional<OccupancyGrid>, std::string> occupancy(const TriangleBatches& batches,
                                                                  const std::function<bool()>& canceled,
                                                                  const Options& options) {
    const unsigned processors = processors_of(options);
    korvel_base::Spawner& spawner = options.spawner ? *options.spawner : *korvel_base::system_spawner();
    const std::vector<Run> runs = runs_of(batches);
    const auto bounds = scene_bounds(batches, runs, processors, spawner);
    if (!bounds) return std::nullopt;
    auto grid = grid_for(*bounds);
    if (!grid) return std::nullopt;
    switch (voxelise(batches, runs, *grid, canceled, processors, spawner)) {
    case Voxelised::Canceled: return std::unexpected(std::string(canceled_text));
    case Voxelised::OverBudget: return std::nullopt;
    case Voxelised::Done: break;
    }
    return grid;
}

std::expected<std::optional<SkyVisibilityVolume>, std::string> trace(const OccupancyGrid& grid,
                                                                    const std::function<bool()>& canceled,
                                                                    const Options& options) {
    const unsigned processors = processors_of(options);
    const std::uint32_t nz = grid.counts[2];
    const std::size_t slices = std::max<std::size_t>(1, (nz + processors - 1) / processors);

    std::vector<float> field(grid.cells.size(), 0.0f);
    korvel_base::Spawner& spawner = options.spawner ? *options.spawner : *korvel_base::system_spawner();
    const bool traced = run_chunks(field, slices, directions(), grid, canceled, spawner);
    if (canceled && canceled()) return std::unexpected(std::string(canceled_text));
    // A worker that could not run leaves the scene with the full sky.
    if (!traced) return std::nullopt;

    SkyVisibilityVolume volume;
    volume.values = pack(grid, field);
    volume.origin = grid.origin;
    volume.cell = grid.cell;
    volume.counts = grid.counts;
    return volume;
}

std::expected<std::optional<SkyVisibilityVolume>, std::string> compute(const TriangleBatches& batches,
                                                                      const std::function<bool()>& canceled,
                                                                      const Options& options) {
    auto occupied = occupancy(batches, canceled, options);
    if (!occupied) return std::unexpected(std::move(occupied).error());
    if (!*occupied) return std::nullopt;
    return trace(**occupied, canceled, options);
}

namespace {

// A scene's batches in instance order; a batch is a zone when its element is one of the scene's
// zone identities.
class SceneBatches final : public TriangleBatches {
public:
    explicit SceneBatches(const scene::Scene& s) : scene_(s) {}
    std::size_t batch_count() const override { return scene_.instances ? scene_.instances->size() : 0; }
    bool is_zone(std::size_t b) const override {
        return scene_.zones && scene::instance_lookup(scene_.zones->identities, (*scene_.instances)[b].element_identity);
    }
    std::uint64_t triangle_count(std::size_t b) const override { return scene::triangle_count((*scene_.instances)[b]); }
    std::optional<Triangle> triangle(std::size_t b, std::uint64_t n) const override {
        return scene::world_triangle((*scene_.instances)[b], n);
    }

private:
    const scene::Scene& scene_;
};

}  // namespace

std::expected<std::shared_ptr<const SkyVisibilityVolume>, std::string> compute(const scene::Scene& scene,
                                                                              const std::function<bool()>& canceled,
                                                                              const Options& options) {
    auto volume = compute(SceneBatches(scene), canceled, options);
    if (!volume) return std::unexpected(std::move(volume).error());
    if (!*volume) return std::shared_ptr<const SkyVisibilityVolume>();
    return std::make_shared<const SkyVisibilityVolume>(std::move(**volume));
}

std::expected<std::optional<OccupancyGrid>, std::string> occupancy(const scene::Scene& scene,
                                                                  const std::function<bool()>& canceled,
                                                                  const Options& options) {
    return occupancy(SceneBatches(scene), canceled, options);
}

}  // namespace korvel_app::model::sky_visibility
