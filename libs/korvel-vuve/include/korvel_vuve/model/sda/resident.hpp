#pragma once
// The resident model of an SDA payload: the build that turns the payload's catalog and pool
// windows into a ResidentModel, and the load that locates the occurrence's SDA member, reads its
// table under a working reservation, builds, and attaches the occurrence's environment, home view,
// rooms and element classes.
//
// Everything runs on the caller's worker thread; the caller's services (memory, texture
// preparation, progress) are called there.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "korvel_sda/catalog.hpp"
#include "korvel_sda/geometry.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::model::sda::resident {

namespace limits {
inline constexpr std::uint64_t materials = 4'096;
inline constexpr std::uint64_t textures = 4'096;
inline constexpr std::uint64_t material_ranges = 65'536;
// Vertices placed for the model's bounds, all instances together.
inline constexpr std::uint64_t placement_vertices = 6'000'000;
// Bounds work asks for cancellation before every this many vertices.
inline constexpr std::uint64_t vertices_per_cancel_poll = 4'096;
// The loader's source reads go in steps of at most this many bytes.
inline constexpr std::uint64_t read_step_bytes = 65'536;
// The working reservation of a load: 8 bytes per table byte and this much more.
inline constexpr std::uint64_t table_reservation_extra = 69'632;
}  // namespace limits

// What the caller gives the build: its services and the two texture options it passes through
// from its own caller (they choose among a texture's stored encodings).
struct BuildContext {
    TexturePreparer& texture_preparer;
    ProgressReporter& progress;
    std::uint8_t texture_option_a = 0;
    std::uint8_t texture_option_b = 0;
    MemoryReservation& memory;
};

// The project's byte source as the SDA package reads it. A cancellation or a failure of the byte
// source is recorded here with its own kind (replacing one recorded earlier) before the package
// sees it as a plain Io or SourceChanged failure, so that the load can report what really
// happened.
class MemberSource final : public korvel_sda::Source {
public:
    MemberSource(const source::ByteSource& source, const CancelProbe& cancel) : source_(source), cancel_(cancel) {}

    std::uint64_t len() const override { return source_.len(); }
    korvel_sda::Result<void> checkpoint() override;
    korvel_sda::Result<void> check_canceled() override;
    // Reads in steps of at most 64 KiB, asking for cancellation before each.
    korvel_sda::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

    const std::optional<VuveError>& recorded_failure() const { return recorded_; }

private:
    korvel_sda::Error record(VuveError failure);

    const source::ByteSource& source_;
    const CancelProbe& cancel_;
    std::optional<VuveError> recorded_;
};

// The occurrence's geometry is stored in the legacy form; the legacy loader is the one to run.
struct NotSdaModel {
    bool operator==(const NotSdaModel&) const = default;
};
using LoadOutcome = std::variant<ResidentModel, NotSdaModel>;

VuveResult<LoadOutcome> load(const VuveProject& project, std::uint64_t occurrence, const BuildContext& context,
                             const CancelProbe& cancel);

// The model of the catalog (taken over) read through the windows, with its environment fields
// empty; the rooms decide which objects keep their edges.
VuveResult<ResidentModel> build(korvel_sda::catalog::Catalog catalog, korvel_sda::pools::window::PoolWindows& windows,
                                std::uint64_t occurrence, const std::set<ModelGuid>& rooms,
                                const BuildContext& context, const CancelProbe& cancel);

struct Placement {
    Transform transform = identity_transform;
    std::uint8_t mirrored = 0;
    bool operator==(const Placement&) const = default;
};
struct PlacementFailure {
    std::string message;
    std::uint8_t code = 0;  // 0 bad values, 1 reserved fields
    bool operator==(const PlacementFailure&) const = default;
};
// The affine map of an instance's scale, rotation (c about x, then b about y, then a about z,
// after the scale) and translation.
std::expected<Placement, PlacementFailure> placement_transform(const korvel_sda::catalog::Instance& instance);

VuveResult<std::array<double, 3>> place_point(const Transform& transform, const std::array<float, 3>& point);

// Grows `model_bounds` by the definition placed with `transform`. An axis-aligned placement places
// the definition's local box (computed once, then kept in `local_box`); any other places every
// position. Both take the definition's vertices from `vertex_budget` when they go over them.
VuveResult<void> place_bounds(std::span<const std::array<double, 3>> positions, const Transform& transform,
                              std::optional<Bounds>& local_box, std::optional<Bounds>& model_bounds,
                              std::uint64_t& vertex_budget, const CancelProbe& cancel);

// The shared definition of an object's first mesh (its triangles are taken over).
VuveResult<ModelDefinition> make_definition(const ModelGuid& identity, korvel_sda::MeshGeometry& geometry,
                                            ModelAppearance& appearance);

// An SDA failure as a VUVe failure: the same message, no path, the kind of the same name.
VuveError vuve_failure(const korvel_sda::Error& error);
// Malformed "SDA source offset overflow": a read whose offset would pass 2^64 − 1.
korvel_sda::Error source_offset_overflow();

}  // namespace korvel_vuve::model::sda::resident
