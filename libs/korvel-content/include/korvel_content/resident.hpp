#pragma once
// Resident models: a model occurrence of an opened source prepared for the scene builder, with
// the services the model loaders are handed on their seams and the model's memory accounted in
// the ledger as Retained.
//
// The services: host bytes admitted by the preparation budget in the Preparation category;
// texture preparation of each batch of texture uses into the session's texture table; the
// caller's progress; and, for legacy models, the decoded export buffer, which lives on disk when
// host memory is short and the source has a spool provider, else in RAM under its own lease.
//
// The model option (u16) that the reader hands on says what the GPU samples; see
// `texture_choice` for what it selects.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/legacy/resident.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace korvel_content::resident {

namespace texts {
inline constexpr std::string_view pdf_no_model = "PDF files have no 3D model";
inline constexpr std::string_view export_prefix = "Legacy decoded export: ";
inline constexpr std::string_view export_no_disk = " Temporary disk backing is unavailable.";
inline constexpr std::string_view unaccounted_lease = "Resident model lease is not held in the ledger";
}  // namespace texts

// ---- Leases ----------------------------------------------------------------------------------

// A ledger lease as the loaders hold it.
korvel_vuve::model::ModelLease model_lease(reservation::Lease lease);

// The ledger lease behind a model lease made here; none for an empty lease or one made elsewhere.
reservation::Lease* ledger_lease(korvel_vuve::model::ModelLease& lease);
const reservation::Lease* ledger_lease(const korvel_vuve::model::ModelLease& lease);

// Host bytes admitted by the preparation budget; a refusal keeps its text, with the readers' kind
// of the same name.
class LedgerReservation final : public korvel_vuve::model::MemoryReservation {
public:
    explicit LedgerReservation(preparation_budget::PreparationBudget budget) : budget_(std::move(budget)) {}
    korvel_vuve::VuveResult<korvel_vuve::model::ModelLease> reserve(std::uint64_t host_bytes) override;

private:
    preparation_budget::PreparationBudget budget_;
};

// ---- The device's texture support --------------------------------------------------------------

// What the model option selects: the encodings texture preparation may produce, and the two
// options the SDA texture choice weighs stored variants by.
struct TextureChoice {
    model_textures::TextureSupport support;
    std::uint8_t option_a = 0;
    std::uint8_t option_b = 0;
    bool operator==(const TextureChoice&) const = default;
};

namespace option_bits {
inline constexpr std::uint16_t bc = 1;    // samples BC1, BC3 and BC7
inline constexpr std::uint16_t etc2 = 2;  // samples ETC2 (and so ETC1 RGB)
inline constexpr std::uint16_t astc = 4;  // samples ASTC 4×4
}  // namespace option_bits

// The model option of a device's texture compressions.
std::uint16_t model_option(model_textures::DeviceFeatures features);
// The model option of the block format code the device's drawings are encoded in (0 ASTC,
// 1 ETC2, 2 BC7; anything else, 0xFF among them, is none): the compression family of that code.
std::uint16_t model_option_for_block_format(std::uint8_t code);

// The mapping, bit by bit (0 or unknown bits: RGBA8 chains and the stored plain pixels first):
// - support: BC sources copied natively with bit 0, ETC RGB with bit 1; decoded images encoded
//   into ASTC with bit 2, else BC7 with bit 0, else ETC2 with bit 1, else kept as RGBA8;
// - option A: 1 with BC (stored BC variants before plain pixels and Basis data); else 0 with
//   ETC2 (stored ETC RGB first when option B allows it, then plain pixels); else 2 with ASTC
//   alone (every variant alike, the smaller stored forms, Basis first, win the tie); else 0;
// - option B: 1 with ETC2, so that stored ETC RGB variants are taken natively; else 0.
TextureChoice texture_choice(std::uint16_t model_option);

// ---- The prepared model ------------------------------------------------------------------------

// The textures one preparation made: every batch's prepared set appended in turn. Shared by the
// images that refer into it; nothing changes it once the model is assembled.
using TextureTable = model_textures::PreparedTextureSet;

// A prepared texture as the model's appearance holds it: one assignment of the table, the
// texture identity it was prepared for being the one a material refers to.
class ResidentTexture final : public korvel_vuve::model::TextureImage {
public:
    ResidentTexture(const korvel_vuve::model::ModelGuid& texture, std::shared_ptr<const TextureTable> table,
                    std::size_t assignment)
        : TextureImage(texture), table_(std::move(table)), assignment_(assignment) {}

    const model_textures::TextureAssignment& assignment() const { return table_->assignments[assignment_]; }
    const model_textures::PreparedTexture& prepared() const { return table_->textures[assignment().texture]; }
    const std::shared_ptr<const TextureTable>& table() const { return table_; }
    std::size_t assignment_index() const { return assignment_; }

private:
    std::shared_ptr<const TextureTable> table_;
    std::size_t assignment_;
};

// The resident texture plan of an appearance's texture images: every image one of this table's
// (all from one table), each a slot over the texture its assignment names, at the assignment's
// origin (0, 0 without one) with the use's rectangle and level count (the whole texture when the
// assignment does not say). The textures the slots name are the plan's, in first-use order. None
// without images, or when an image is not a prepared texture of one shared table.
std::shared_ptr<const model_textures::ResidentTexturePlan> resident_plan(
    std::span<const korvel_vuve::model::SharedTextureImage> images);

// What the scene keeps beside the resident model: the occurrence and the model's texture table.
struct ResidentRecord {
    std::uint64_t occurrence = 0;
    std::shared_ptr<const TextureTable> textures;
};

struct PreparedResident {
    // Its lease at Retained; the scene builder takes it over.
    std::shared_ptr<korvel_vuve::model::ResidentModel> model;
    std::shared_ptr<const ResidentRecord> record;
};

using CancelHook = std::function<bool()>;
// Phase, done, total: the loaders' stages as they report them.
using StageProgress = std::function<void(std::uint8_t, std::uint64_t, std::uint64_t)>;

// ---- The loaders' services ---------------------------------------------------------------------

// Texture preparation of one model: each batch of uses prepared with the device's support and no
// colour shift, appended to the session's table, one image per kept assignment.
class SessionTextures final : public korvel_vuve::model::TexturePreparer {
public:
    SessionTextures(preparation_budget::PreparationBudget budget, model_textures::TextureSupport support,
                    CancelHook is_cancelled);
    korvel_vuve::VuveResult<std::vector<korvel_vuve::model::SharedTextureImage>> prepare(
        std::span<const korvel_vuve::model::TexturePreparationEntry> entries) override;

    const std::shared_ptr<TextureTable>& table() const { return table_; }

private:
    preparation_budget::PreparationBudget budget_;
    model_textures::TextureSupport support_;
    CancelHook is_cancelled_;
    std::shared_ptr<TextureTable> table_;
};

// The loaders' progress, handed to the caller's callback.
class ProgressRelay final : public korvel_vuve::model::ProgressReporter {
public:
    explicit ProgressRelay(StageProgress progress) : progress_(std::move(progress)) {}
    void report(std::uint8_t stage, std::uint64_t done, std::uint64_t total) override {
        if (progress_) progress_(stage, done, total);
    }

private:
    StageProgress progress_;
};

// The decoded export buffer of a legacy model: on disk when host memory is short and a spool
// provider is given (then it takes no host reservation), else in RAM under a lease of its
// length, else the disk spool after all; failing that, "Legacy decoded export: " with the
// refusal's text and " Temporary disk backing is unavailable." (ResourceLimit).
class ExportBuffers final : public korvel_vuve::model::legacy::SpoolProvider {
public:
    ExportBuffers(preparation_budget::PreparationBudget budget, std::shared_ptr<lib::SpoolProvider> spools)
        : budget_(std::move(budget)), spools_(std::move(spools)) {}
    korvel_vuve::VuveResult<std::unique_ptr<korvel_vuve::model::legacy::LegacySpool>> make(
        std::uint64_t length) override;
    ContentResult<std::unique_ptr<korvel_vuve::model::legacy::LegacySpool>> buffer(std::uint64_t length);

private:
    preparation_budget::PreparationBudget budget_;
    std::shared_ptr<lib::SpoolProvider> spools_;
};

// ---- Preparation -------------------------------------------------------------------------------

// The occurrence's resident model: the file checked first; a PDF has none ("PDF files have no 3D
// model", Unsupported); a SketchUp model is prepared into its document's holder
// (`sketchup::prepare_resident_model`); a VUVe model through the SDA loader, else the legacy
// loader (its lease then shrunk to the model's measured bytes). The model's lease ends at Retained. Nothing reserved outlives a failure.
ContentResult<PreparedResident> prepare_model(const lib::Source& source, std::uint64_t occurrence,
                                              std::uint16_t model_option, const CancelHook& is_cancelled,
                                              const StageProgress& progress);

}  // namespace korvel_content::resident
