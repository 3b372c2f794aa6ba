#pragma once
// SketchUp models for the content layer: a .skp file is one project with exactly one model. It
// is recognised by its header alone, previews from its embedded thumbnail and, when the model is
// activated, is prepared for display: the reader builds the scene, environments are decoded,
// texture images are prepared for the device, the tags and the active section plane derived,
// the element index stored in the document's holder, and the memory admission reduced to what
// the prepared model keeps. `resident_model` then turns the prepared scene into the resident
// model the scene builder takes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "korvel_content/error.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_content/sketchup_prepared.hpp"
#include "korvel_skp/scene.hpp"
#include "korvel_skp/source.hpp"
#include "korvel_texture/texture.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/model/resident.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_content::sketchup {

namespace texts {
inline constexpr std::string_view no_thumbnail = "SketchUp file has no thumbnail";
inline constexpr std::string_view catalog_label = "SketchUp";
inline constexpr std::string_view thumbnail_caption = "SketchUp thumbnail";
inline constexpr std::string_view no_preview = "No embedded preview available";
inline constexpr std::string_view not_encoded = "Standalone source textures must be PNG or JPEG";
inline constexpr std::string_view range_outside = "Encoded image range outside its source bytes";
inline constexpr std::string_view environment_prefix = "SketchUp environment ";
inline constexpr std::string_view environment_infix = " is not shown: ";
inline constexpr std::string_view texture_omitted = "SketchUp texture omitted; material color shown: ";
inline constexpr std::string_view not_sketchup_document = "SketchUp preparation needs a SketchUp document";
}  // namespace texts

namespace limits {
// The working admission of a preparation: 40 bytes per file byte, at least 32 MiB.
inline constexpr std::uint64_t admission_factor = 40;
inline constexpr std::uint64_t least_admission = 33'554'432;
inline constexpr std::size_t warnings = 32;
}  // namespace limits

// The reading budgets of a preparation and of a thumbnail.
korvel_skp::SkpBudgets preparation_budgets();
korvel_skp::SkpBudgets thumbnail_budgets();

// The content failure of a reader failure: kinds 0 and 1 Unsupported, 2 Malformed, 3
// ResourceLimit, 4 Io, 5 SourceChanged, 6 Cancelled, 7 Malformed.
ContentError reader_failure(const korvel_skp::SkpFailure& failure);
// The reader's failure kind for a failure of the byte source: Cancelled 6, Io 4, SourceChanged 5,
// Missing, Ambiguous, Malformed and Unsupported 4, WorkLimit and ResourceLimit 3, Internal 7.
korvel_skp::SkpFailureKind source_failure_kind(korvel_vuve::VuveErrorKind kind);

// The reader's view of a content source: the three operations forwarded unchanged, a failure
// handed on with its kind converted.
class SkpByteSource final : public korvel_skp::SkpSource {
public:
    explicit SkpByteSource(const korvel_vuve::source::ByteSource& bytes) : bytes_(bytes) {}
    std::uint64_t length() const override { return bytes_.len(); }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override;
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override;

private:
    const korvel_vuve::source::ByteSource& bytes_;
};

// ---- Recognition and previews ------------------------------------------------------------------

// A source that is no SketchUp file, handed back.
struct NotSketchup {
    std::shared_ptr<const korvel_vuve::source::ByteSource> source;
};
// A recognised file: its source and the version its header gives.
struct SketchupDescription {
    std::shared_ptr<const korvel_vuve::source::ByteSource> source;
    std::string version;
    bool packaged = false;
};
using Probe = std::variant<NotSketchup, SketchupDescription>;

// Reads only the header, so every SketchUp file is recognised whatever its version or road.
ContentResult<Probe> probe_sketchup(std::shared_ptr<const korvel_vuve::source::ByteSource> source);

// The catalog of a SketchUp project: one model entry labelled "SketchUp".
std::vector<lib::CatalogItem> catalog_entries();

// The embedded thumbnail's bytes; Missing "SketchUp file has no thumbnail" without one.
ContentResult<std::vector<std::uint8_t>> sketchup_thumbnail(const korvel_vuve::source::ByteSource& source,
                                                            std::uint64_t model);

// The home page's preview: "SketchUp thumbnail" with the decoded thumbnail, or "No embedded
// preview available" without an image when the file has none or it does not decode.
struct SketchupPreview {
    std::string text;
    std::optional<korvel_vuve::image::RgbImage> image;
};
ContentResult<SketchupPreview> sketchup_preview(const korvel_vuve::source::ByteSource& source, std::uint64_t model,
                                                const std::function<bool()>& is_cancelled);

// The texture use of one standalone PNG or JPEG image: one origin (0, 0), the layout, the shared
// bytes, the image identity as material and texture, the level's extent.
korvel_texture::TextureResult<korvel_texture::TextureUse> encoded_texture_use(
    const std::array<std::uint8_t, 16>& image, const korvel_texture::MipLayout& layout,
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint64_t length);

// ---- Preparation ---------------------------------------------------------------------------------

// The prepared model: the scene (its element index and face runs moved to the holder), the
// prepared textures with each material's assignment index, the environments, the warnings of the
// environments and those of the reader and the textures (at most 32), and the lease of what the
// scene keeps (at Retained).
struct PreparedSketchup {
    korvel_skp::SkpScene scene;
    model_textures::PreparedTextureSet textures;
    // Per scene material: the index of its image's assignment in `textures`, or none.
    std::vector<std::optional<std::size_t>> material_assignments;
    std::vector<sketchup_prepared::PreparedEnvironment> environments;
    std::vector<std::string> environment_warnings;
    std::vector<std::string> warnings;
    std::optional<reservation::Lease> lease;
};

// The host bytes the admission of a file of `length` bytes asks for.
std::uint64_t working_admission(std::uint64_t length);

ContentResult<PreparedSketchup> prepare_sketchup(const korvel_vuve::source::ByteSource& source, std::uint64_t model,
                                                 const model_textures::TextureSupport& support,
                                                 const sketchup_prepared::SketchupPrepared& holder,
                                                 const preparation_budget::PreparationBudget& budget,
                                                 const std::function<bool()>& is_cancelled);

// The steps after the reader: environments, views, section plane, tags, textures, the lease
// reduced to what the scene keeps (`working` is the admission made before the reader ran) and
// the holder's parts stored.
ContentResult<PreparedSketchup> prepare_scene(korvel_skp::SkpScene scene, reservation::Lease working,
                                              const model_textures::TextureSupport& support,
                                              const sketchup_prepared::SketchupPrepared& holder,
                                              const preparation_budget::PreparationBudget& budget,
                                              const std::function<bool()>& is_cancelled);

// ---- The resident model ----------------------------------------------------------------------------

// The resident model of a prepared SketchUp scene: a definition per mesh (positions, normals
// and uvs as given, submeshes as material ranges, the mesh id as identity), an instance per
// placement (transform, element, mirrored flag), the materials sorted by identity with their
// texture bindings and their alpha as opacity, the bounds, the saved camera as home view, the
// reader's and texture warnings as notes (at most 32), and the prepared lease (at Retained). The
// prepared textures become the record's texture table, each assignment one image of the model.
resident::PreparedResident resident_model(PreparedSketchup prepared);

// The resident model of a SketchUp source's model: the file checked unchanged first, the model
// prepared under the source's ledger into its holder, then made resident. Other kinds are
// refused with Unsupported "SketchUp preparation needs a SketchUp document".
ContentResult<resident::PreparedResident> prepare_resident_model(const lib::Source& source, std::uint64_t model,
                                                                        const model_textures::TextureSupport& support,
                                                                        const std::function<bool()>& is_cancelled);

}  // namespace korvel_content::sketchup
