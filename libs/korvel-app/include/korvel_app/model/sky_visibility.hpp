#pragma once
// How much of the upper hemisphere is open sky, for the space in and around a model: the scene's
// triangles (renderer coordinates, +y up) are voxelised into a grid of at most 64 cells per axis,
// 32 fixed upward directions are traced from every empty cell on worker threads, and each cell's
// open fraction is packed into a byte. The section material samples the volume as a 3D texture
// so that surfaces inside buildings do not mirror the sky; a scene without a volume is drawn as
// if every point saw the whole sky.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_base {
class Spawner;
}

namespace korvel_app::model::scene {
struct Scene;
}

namespace korvel_app::model::sky_visibility {

using Vec3 = std::array<float, 3>;
using Triangle = std::array<Vec3, 3>;

inline constexpr std::string_view canceled_text = "Model loading canceled";

namespace limits {
inline constexpr std::uint32_t cells_from_extent = 61;  // plus one spare cell below and two above
inline constexpr float smallest_cell = 0.25f;
inline constexpr std::uint64_t samples = 67'108'864;  // 2^26 triangle samples per computation
inline constexpr std::size_t directions = 32;
}  // namespace limits

// One byte per cell, 255 × the open fraction; cell (x, y, z) at (z·ny + y)·nx + x.
struct SkyVisibilityVolume {
    std::vector<std::uint8_t> values;
    Vec3 origin{};  // the low corner of cell (0, 0, 0)
    float cell = 0;  // edge of the cubic cells
    std::array<std::uint32_t, 3> counts{};  // nx, ny, nz, each 3 to 64
    bool operator==(const SkyVisibilityVolume&) const = default;
};

// The triangles a volume is made of, batch by batch, in the scene's instance order.
class TriangleBatches {
public:
    virtual ~TriangleBatches() = default;
    virtual std::size_t batch_count() const = 0;
    // Zone volumes neither widen the grid nor block the sky.
    virtual bool is_zone(std::size_t batch) const = 0;
    virtual std::uint64_t triangle_count(std::size_t batch) const = 0;
    // The triangle's corners in renderer coordinates, or none when it cannot be resolved.
    virtual std::optional<Triangle> triangle(std::size_t batch, std::uint64_t n) const = 0;
};

// 0 (or 1) or 1 per cell, in the volume's cell order, with the grid's place and size.
struct OccupancyGrid {
    std::vector<std::uint8_t> cells;
    Vec3 origin{};
    float cell = 0;
    std::array<std::uint32_t, 3> counts{};
};

using Directions = std::array<Vec3, limits::directions>;
// The 32 unit directions spiralling over the upper hemisphere with equal solid angle each.
const Directions& directions();

struct Options {
    unsigned processors = 0;  // worker threads at most; 0: the machine's logical processors
    korvel_base::Spawner* spawner = nullptr;  // none: the system's
};

// A volume; none (nothing to compute, an unresolvable triangle, the sample budget exceeded, or a
// worker that could not run); or `canceled_text`. `canceled` is asked from this thread and from
// several workers at once. Blocks until every worker has ended.
std::expected<std::optional<SkyVisibilityVolume>, std::string> compute(const TriangleBatches& batches,
                                                                      const std::function<bool()>& canceled,
                                                                      const Options& options = {});

// The occupancy grid of the batches (bounds, grid size and voxelisation, as `compute` makes it
// before tracing): none when there is nothing to compute, an unresolvable triangle or the sample
// budget exceeded; or `canceled_text`. The bounds and the samples are taken on worker threads,
// runs of triangles at a time (`triangle` is asked from several threads at once), and the grid
// is the same whatever their number.
std::expected<std::optional<OccupancyGrid>, std::string> occupancy(const TriangleBatches& batches,
                                                                  const std::function<bool()>& canceled,
                                                                  const Options& options = {});
// The same for a scene's batches, its zone batches left out.
std::expected<std::optional<OccupancyGrid>, std::string> occupancy(const scene::Scene& scene,
                                                                  const std::function<bool()>& canceled,
                                                                  const Options& options = {});

// Steps 4 to 7 over a grid `occupancy` made: the traced and packed volume; none when a worker
// could not run; or `canceled_text`.
std::expected<std::optional<SkyVisibilityVolume>, std::string> trace(const OccupancyGrid& grid,
                                                                    const std::function<bool()>& canceled,
                                                                    const Options& options = {});

// The volume of a scene's batches (its zone batches left out), shared, or none; or
// `canceled_text`.
std::expected<std::shared_ptr<const SkyVisibilityVolume>, std::string> compute(const scene::Scene& scene,
                                                                              const std::function<bool()>& canceled,
                                                                              const Options& options = {});

// Fills the visibility of one chunk of whole z-slices whose first cell has index `first_cell`.
// Stops at a slice's start when `canceled` answers true, leaving the rest at 0.
void trace_chunk(const OccupancyGrid& grid, const Directions& set, std::span<float> chunk, std::size_t first_cell,
                 const std::function<bool()>& canceled);

// Cuts the field into chunks of `slices_per_chunk` z-slices and traces each on a thread of its
// own; false when a worker could not be started or ended abnormally (the others are stopped and
// joined first).
bool run_chunks(std::span<float> field, std::size_t slices_per_chunk, const Directions& set, const OccupancyGrid& grid,
                const std::function<bool()>& canceled, korvel_base::Spawner& spawner);

}  // namespace korvel_app::model::sky_visibility
