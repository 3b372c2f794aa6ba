#pragma once
// The resident model of a legacy (ZRES) model occurrence: the load that locates the occurrence's
// ZRES member, decodes Offsets.bin into memory and streams Export.bin into a spool under the
// caller's leases, the build that turns the two into a ResidentModel (materials, one definition
// per mesh in model space, embedded DDS textures, the Home pose), and the merge of the
// occurrence's environment.
//
// Legacy models are y up; the build converts every point (x, y, z) to (x, −z, y).
//
// Everything runs on the caller's worker thread, which the services are called from.

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/legacy/appearance.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_zres/geometry.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_vuve::model::legacy {

// Where the decoded Export.bin goes: filled by appending exactly the announced length, sealed,
// then read as a ZRES source. The content layer keeps it in memory (lending ranges) or in a
// temporary file (never lending); dropping it releases either.
class LegacySpool : public korvel_zres::source::Source {
public:
    virtual korvel_zres::Result<void> append(std::span<const std::uint8_t> bytes) = 0;
    virtual korvel_zres::Result<void> seal() = 0;
};

// Makes the spool for a decoded length.
class SpoolProvider {
public:
    virtual ~SpoolProvider() = default;
    virtual VuveResult<std::unique_ptr<LegacySpool>> make(std::uint64_t length) = 0;
};

// The content layer's loading services, through the resident model's seams.
struct LegacyLoadServices {
    MemoryReservation& memory;
    SpoolProvider& spools;
    TexturePreparer& texture_preparer;
    ProgressReporter& progress_reporter;

    VuveResult<ModelLease> lease(std::uint64_t host_bytes) const { return memory.reserve(host_bytes); }
    VuveResult<std::unique_ptr<LegacySpool>> spool(std::uint64_t length) const { return spools.make(length); }
    VuveResult<std::vector<SharedTextureImage>> prepare_texture(std::span<const TexturePreparationEntry> entries) const {
        return texture_preparer.prepare(entries);
    }
    void progress(std::uint8_t stage, std::uint64_t done, std::uint64_t total) const {
        progress_reporter.report(stage, done, total);
    }
};

namespace limits {
inline constexpr std::uint64_t working_lease_bytes = 33'554'432;
inline constexpr std::uint64_t offsets_bytes = 4'194'304;
inline constexpr std::uint64_t mesh_allowance_bytes = 8'388'608;
inline constexpr std::uint64_t model_lease_extra = 2'097'152;
inline constexpr std::uint64_t bytes_per_mesh_estimate = 360;
}  // namespace limits

// The model lease for a geometry span of `span` bytes: 2u + 360 × clamp(⌊u / 60⌋, 4, 65,536)
// + 2 MiB, or ResourceLimit "Legacy retained geometry size overflow".
VuveResult<std::uint64_t> model_lease_bytes(std::uint64_t span);

// ResourceLimit with the allocator's text.
VuveError allocation_failure(std::string text);

}  // namespace korvel_vuve::model::legacy

namespace korvel_vuve::model::legacy::resident {

inline constexpr std::string_view ordinal_note =
    "Legacy VBE 228: element identities are local record ordinals, not published GUIDs";
inline constexpr std::string_view normals_note = "Legacy zero/invalid normals; generated face-normal fallback";
inline constexpr std::string_view conversion_failed = "Legacy model conversion failed";

// What the mesh sink works on while the element stream is walked.
struct MeshSink {
    std::set<std::uint32_t> used_selectors;
    Bounds bounds;  // starts at +∞ minimum, −∞ maximum
    ModelAppearance& appearance;
    const CancelProbe& cancel;
    std::optional<VuveError> failure;
    std::set<ModelGuid> rooms;
    std::vector<ModelDefinition> definitions;

    MeshSink(ModelAppearance& appearance, const CancelProbe& cancel);
};

// The element identity of a legacy mesh: its GUID, or "VBE228--" and its ordinal.
VuveResult<ModelGuid> element_identity(const korvel_zres::geometry::LegacyElementKey& key,
                                       std::vector<std::string>& notes);

VuveResult<ModelDefinition> make_definition(korvel_zres::geometry::LegacyMesh& mesh, Bounds& bounds,
                                            ModelAppearance& appearance, const CancelProbe& cancel);
// Takes the mesh over; a failed conversion is kept in the sink and the stream is told
// "Legacy model conversion failed".
korvel_zres::Result<void> mesh_sink(MeshSink& sink, korvel_zres::geometry::LegacyMesh mesh);

// The model of the two decoded resources, without lease, element classes or room edges.
VuveResult<ResidentModel> build_geometry(std::span<const std::uint8_t> offsets, LegacySpool& spool,
                                         std::uint64_t occurrence, const LegacyLoadServices& services,
                                         const CancelProbe& cancel);

// Reads the Home pose into the model's home view or its note.
VuveResult<void> apply_home_pose(ResidentModel& model, std::span<const std::uint8_t> offsets,
                                 korvel_zres::source::Source& exported, const korvel_zres::Cancel& cancel);

// Replaces the model's environment by the occurrence's; the occurrence's home view wins over the
// model's own, whose note wins over the occurrence's.
void apply_environment(ResidentModel& model, OccurrenceEnvironment environment);

VuveResult<ResidentModel> load(const VuveProject& project, std::uint64_t occurrence,
                               const LegacyLoadServices& services, const CancelProbe& cancel);

}  // namespace korvel_vuve::model::legacy::resident
