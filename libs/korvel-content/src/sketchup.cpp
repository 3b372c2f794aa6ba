/*
 * Opens SketchUp files: recognises them, extracts their thumbnail, and prepares their scene for
 * display. prepare_sketchup reserves memory and reads the scene, prepare_scene decodes
 * environments and textures and fills the holder that later queries read, and resident_model
 * reshapes the result into the viewer's model. The memory lease travels with the data through
 * these steps. Textures and environments that cannot be used become warnings, whereas reader
 * errors, cancellation and exceeded budgets end the preparation. The holder is filled last, so a
 * failed preparation leaves it untouched.
 */
#include "korvel_content/sketchup.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "korvel_base/result.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/model_textures/encoded.hpp"
#include "korvel_content/radiance.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip/extraction.hpp"

namespace korvel_content::sketchup {

namespace {

// Where the preparation's stage times are written (at debug level), for the model opening's
// benchmark and anyone asking why a model is slow to open.
constexpr std::string_view trace_target = "korvel_content::sketchup";

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using korvel_skp::SkpFailure;
using korvel_skp::SkpFailureKind;
using korvel_vuve::VuveErrorKind;
namespace sp = sketchup_prepared;

std::unexpected<ContentError> failure(ContentErrorKind kind, std::string_view text) {
    return std::unexpected(ContentError(kind, std::string(text)));
}

// Turns a pending cancellation into a failure that TRY can pass up. An empty function means the
// work cannot be cancelled.
ContentResult<void> poll(const std::function<bool()>& is_cancelled) {
    if (is_cancelled && is_cancelled()) return failure(ContentErrorKind::Cancelled, cancelled_text);
    return {};
}

// Once the limit is reached, further texts are dropped silently, so the order of the calls decides
// which warnings survive.
void keep_warning(std::vector<std::string>& warnings, std::string text) {
    if (warnings.size() < limits::warnings) warnings.push_back(std::move(text));
}

// Section plane: only a single active plane at the top level counts; any active plane inside a
// component, or none or several at the top, leaves the model without one. Inches become metres.
sp::SectionPlane section_of(const std::vector<korvel_skp::SkpScenePlane>& planes) {
    const korvel_skp::SkpScenePlane* chosen = nullptr;
    std::size_t active_top = 0;
    for (const auto& plane : planes) {
        if (!plane.active) continue;
        if (plane.definition) return {};
        ++active_top;
        chosen = &plane;
    }
    if (active_top != 1) return {};
    const auto& [a, b, c, d] = chosen->plane;
    // Dividing all four coefficients by the normal's length keeps the same plane with a unit
    // normal. For (0, 0, 2, -100) the length is 2, so the normal is (0, 0, 1) and the distance is
    // -50 inches, or -1.27 metres. A length that is near zero or not finite gives no direction,
    // hence no section.
    const double n = std::sqrt(a * a + b * b + c * c);
    if (!std::isfinite(n) || n < 1e-12) return {};
    sp::SectionPlane section{.active = true, .normal = {a / n, b / n, c / n}, .distance = d / n * 0.0254};
    for (double v : section.normal)
        if (!std::isfinite(v)) return {};
    if (!std::isfinite(section.distance)) return {};
    return section;
}

sp::TagRecord tags_of(const korvel_skp::SkpScene& scene) {
    const korvel_skp::SkpVisibility& visibility = scene.visibility;
    sp::TagRecord tags;
    // Also true for an empty list. In both cases the names stay empty, while scenes, hidden state
    // and groups are still copied.
    const bool only_layer0 = std::all_of(visibility.layers.begin(), visibility.layers.end(),
                                         [](const korvel_skp::SkpLayerEntry& layer) { return layer.name == "Layer0"; });
    if (!only_layer0) {
        for (std::size_t i = 0; i < visibility.layers.size(); ++i) {
            const auto& layer = visibility.layers[i];
            // Only the first layer of this name is remembered. It is still added to the names, so
            // that layer0_index and the flagged indices remain positions in that list.
            if (layer.name == "Layer0" && !tags.has_layer0) {
                tags.has_layer0 = true;
                tags.layer0_index = i;
            }
            tags.names.push_back(layer.name);
            if (layer.flag) tags.flagged.push_back(i);
        }
    }
    tags.scenes = visibility.scenes;
    tags.hidden = visibility.hidden;
    tags.groups = visibility.groups;
    // An element with several placements keeps the group of the first one, as try_emplace ignores
    // later entries.
    for (const auto& placement : scene.placements) tags.element_groups.try_emplace(placement.element.bytes(), placement.group);
    return tags;
}

// Replaces the reader's environment identifier with a position in the prepared environments.
// Identifiers without an entry in the map, such as those of environments that were skipped or
// could not be decoded, leave the field unset.
sp::PreparedView view_of(const korvel_skp::SkpSavedView& view, const std::map<std::int64_t, std::size_t>& environments) {
    sp::PreparedView out{.name = view.name, .eye = view.eye, .target = view.target, .up = view.up,
                         .field_of_view = view.field_of_view, .parallel = view.parallel, .selected = view.selected};
    if (const auto* id = std::get_if<std::uint64_t>(&view.environment)) {
        // The map has signed keys. A larger identifier would turn negative in the cast and could
        // match a wrong entry.
        if (*id <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            if (auto found = environments.find(static_cast<std::int64_t>(*id)); found != environments.end())
                out.environment = found->second;
    }
    return out;
}

// Counts from what the scene holds at the moment of the call. prepare_scene has already moved the
// elements out by then, so it sets that count itself afterwards.
sp::SketchupSummary summary_of(const korvel_skp::SkpScene& scene, const std::string& version) {
    sp::SketchupSummary summary;
    summary.version = version;
    for (const auto& layer : scene.visibility.layers) summary.layers.push_back(layer.name);
    for (const auto& view : scene.saved_views) summary.views.push_back(view.name);
    for (const auto& environment : scene.environments) summary.environments.push_back(environment.name);
    summary.elements = scene.elements.elements.size();
    summary.meshes = scene.meshes.size();
    summary.placements = scene.placements.size();
    // Triangles are counted per placement, not per mesh: a mesh of 100 triangles placed three
    // times adds 300. Placements with a mesh index out of range add nothing.
    for (const auto& placement : scene.placements)
        if (placement.mesh < scene.meshes.size()) summary.triangles += scene.meshes[placement.mesh].triangles.size();
    summary.materials = scene.materials.size();
    summary.textures = scene.textures.size();
    return summary;
}

// The comparison is rearranged so that it cannot overflow itself. A sum that would wrap stays at
// the maximum, which makes a size look too large rather than small.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What the prepared scene keeps: its mesh arrays, its mesh and placement records, and the
// environments' values.
std::uint64_t kept_bytes(const korvel_skp::SkpScene& scene, const std::vector<sp::PreparedEnvironment>& environments) {
    // Uses capacity rather than size, because spare room in a vector occupies memory too. Textures
    // are not counted here.
    std::uint64_t bytes = 0;
    for (const auto& mesh : scene.meshes) {
        bytes = saturating_add(bytes, sizeof(korvel_skp::SkpSceneMesh));
        bytes = saturating_add(bytes, mesh.positions.capacity() * sizeof(korvel_skp::Vec3));
        bytes = saturating_add(bytes, mesh.normals.capacity() * sizeof(korvel_skp::Vec3));
        bytes = saturating_add(bytes, mesh.uvs.capacity() * sizeof(std::array<float, 2>));
        bytes = saturating_add(bytes, mesh.submeshes.capacity() * sizeof(korvel_skp::SkpSubmesh));
        bytes = saturating_add(bytes, mesh.triangles.capacity() * sizeof(std::array<std::uint32_t, 3>));
    }
    bytes = saturating_add(bytes, scene.placements.capacity() * sizeof(korvel_skp::SkpScenePlacement));
    for (const auto& environment : environments)
        bytes = saturating_add(bytes, environment.value_count * sizeof(std::uint32_t));
    return bytes;
}

}  // namespace

korvel_skp::SkpBudgets preparation_budgets() { return korvel_skp::SkpBudgets{}; }

// Differs from the full preparation in spare_limit alone; the other budgets keep the reader's
// defaults.
korvel_skp::SkpBudgets thumbnail_budgets() {
    korvel_skp::SkpBudgets budgets;
    budgets.spare_limit = 4'194'304;
    return budgets;
}

// Translates a reader failure into a content error and keeps its message. A file that is not
// SketchUp counts as Unsupported here, while probe_sketchup treats that case as an ordinary
// answer.
ContentError reader_failure(const SkpFailure& failure) {
    ContentErrorKind kind = ContentErrorKind::Malformed;
    switch (failure.kind) {
    case SkpFailureKind::NotSketchUp:
    case SkpFailureKind::Unsupported: kind = ContentErrorKind::Unsupported; break;
    case SkpFailureKind::Malformed: kind = ContentErrorKind::Malformed; break;
    case SkpFailureKind::OverBudget: kind = ContentErrorKind::ResourceLimit; break;
    case SkpFailureKind::Io: kind = ContentErrorKind::Io; break;
    case SkpFailureKind::SourceChanged: kind = ContentErrorKind::SourceChanged; break;
    case SkpFailureKind::Cancelled: kind = ContentErrorKind::Cancelled; break;
    case SkpFailureKind::ReaderStopped: kind = ContentErrorKind::Malformed; break;
    }
    return ContentError(kind, failure.message);
}

// Carries errors of the byte source through the reader, which knows only its own kinds.
// reader_failure translates them back: a ResourceLimit becomes OverBudget and then ResourceLimit
// again. Some detail is lost on the way, as Missing returns as Io and Internal returns as
// Malformed through ReaderStopped.
SkpFailureKind source_failure_kind(VuveErrorKind kind) {
    switch (kind) {
    case VuveErrorKind::Cancelled: return SkpFailureKind::Cancelled;
    case VuveErrorKind::Io: return SkpFailureKind::Io;
    case VuveErrorKind::SourceChanged: return SkpFailureKind::SourceChanged;
    case VuveErrorKind::Missing:
    case VuveErrorKind::Ambiguous:
    case VuveErrorKind::Malformed:
    case VuveErrorKind::Unsupported: return SkpFailureKind::Io;
    case VuveErrorKind::WorkLimit:
    case VuveErrorKind::ResourceLimit: return SkpFailureKind::OverBudget;
    case VuveErrorKind::Internal: break;
    }
    return SkpFailureKind::ReaderStopped;
}

// Lets the reader ask whether the file changed underneath it, with the answer in the reader's own
// failure type.
std::expected<void, SkpFailure> SkpByteSource::check_unchanged() const {
    auto checked = bytes_.ensure_unchanged();
    if (!checked) return std::unexpected(SkpFailure{source_failure_kind(checked.error().kind), checked.error().message});
    return {};
}

// Fills the whole span or fails; the underlying call reads an exact length.
std::expected<void, SkpFailure> SkpByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
    auto read = bytes_.read_exact_at(offset, into);
    if (!read) return std::unexpected(SkpFailure{source_failure_kind(read.error().kind), read.error().message});
    return {};
}

ContentResult<Probe> probe_sketchup(std::shared_ptr<const korvel_vuve::source::ByteSource> source) {
    // The adaptor refers to the source, so it lives only inside this lambda. It is gone before the
    // shared pointer is moved into a result below.
    auto header = [&] {
        const SkpByteSource adaptor(*source);
        return korvel_skp::header::probe_file_header(adaptor);
    }();
    if (!header) {
        const SkpFailure& failed = header.error();
        ContentErrorKind kind = ContentErrorKind::Malformed;
        switch (failed.kind) {
        // Not an error: the source is handed back inside the answer, so the caller can go on and
        // try other formats with it.
        case SkpFailureKind::NotSketchUp: return Probe(NotSketchup{std::move(source)});
        case SkpFailureKind::Unsupported: kind = ContentErrorKind::Unsupported; break;
        case SkpFailureKind::OverBudget: kind = ContentErrorKind::ResourceLimit; break;
        case SkpFailureKind::Io: kind = ContentErrorKind::Io; break;
        case SkpFailureKind::SourceChanged: kind = ContentErrorKind::SourceChanged; break;
        case SkpFailureKind::Cancelled: kind = ContentErrorKind::Cancelled; break;
        default: break;
        }
        return std::unexpected(ContentError(kind, failed.message));
    }
    return Probe(SketchupDescription{std::move(source), header->version, header->vff_marker});
}

// One fixed item, in keeping with the functions below, which accept model 0 and refuse other
// indices.
std::vector<lib::CatalogItem> catalog_entries() {
    lib::CatalogItem item;
    item.kind = lib::CatalogItem::Kind::Model;
    item.title = std::string(texts::catalog_label);
    item.format = "skp";
    item.available = true;
    return {std::move(item)};
}

ContentResult<std::vector<std::uint8_t>> sketchup_thumbnail(const korvel_vuve::source::ByteSource& source,
                                                            std::uint64_t model) {
    if (model != 0) return failure(ContentErrorKind::Missing, sp::texts::one_model);
    const SkpByteSource adaptor(source);
    // The cancel callback is constant, so an extraction that has started runs to its end.
    // sketchup_preview therefore polls before it calls here.
    auto thumbnail = korvel_skp::zip::extraction::extract_thumbnail(adaptor, thumbnail_budgets(), [] { return false; });
    if (!thumbnail) return std::unexpected(reader_failure(thumbnail.error()));
    // Two layers are checked: the outer one reports a failed extraction, the inner one a file that
    // simply has no thumbnail.
    if (!*thumbnail) return failure(ContentErrorKind::Missing, texts::no_thumbnail);
    return std::move((*thumbnail)->bytes);
}

ContentResult<SketchupPreview> sketchup_preview(const korvel_vuve::source::ByteSource& source, std::uint64_t model,
                                                const std::function<bool()>& is_cancelled) {
    TRY(poll(is_cancelled));
    auto bytes = sketchup_thumbnail(source, model);
    if (!bytes) {
        // A missing or malformed thumbnail still gives a preview, with a text in place of the
        // picture. Other failures, such as an I/O error or an exceeded budget, are passed on,
        // since they say nothing about the thumbnail itself.
        if (bytes.error().kind == ContentErrorKind::Missing || bytes.error().kind == ContentErrorKind::Malformed)
            return SketchupPreview{std::string(texts::no_preview), std::nullopt};
        return std::unexpected(std::move(bytes.error()));
    }
    auto image = korvel_vuve::image::decode_embedded_image(*bytes);
    if (!image) return SketchupPreview{std::string(texts::no_preview), std::nullopt};
    return SketchupPreview{std::string(texts::thumbnail_caption), std::move(*image)};
}

// Describes one still encoded image, JPEG or PNG, as a texture use with a single level. It checks
// the layout against the bytes first, because later stages take the range from the layout.
korvel_texture::TextureResult<korvel_texture::TextureUse> encoded_texture_use(
    const std::array<std::uint8_t, 16>& image, const korvel_texture::MipLayout& layout,
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint64_t length) {
    using korvel_texture::TextureErrorKind;
    if (!korvel_texture::is_encoded(layout.format))
        return korvel_texture::texture_failure(TextureErrorKind::Unsupported, std::string(texts::not_encoded));
    // The level's range must be ordered and end within length, and the buffer must hold at least
    // length bytes. The null test comes before the buffer's size is read.
    if (layout.levels.size() != 1 || layout.levels[0].start > layout.levels[0].end || layout.levels[0].end > length ||
        !bytes || bytes->size() < length)
        return korvel_texture::texture_failure(TextureErrorKind::Malformed, std::string(texts::range_outside));
    korvel_texture::TextureUse use;
    use.origins = {{0, 0}};
    use.layout = layout;
    use.bytes = std::move(bytes);
    // The image's identity serves as both material and texture. prepare_scene later finds the
    // assignment by this value, and several materials can share it.
    use.material = image;
    use.texture = image;
    use.extent = {layout.levels[0].width, layout.levels[0].height};
    return use;
}

// Scales the file length by a fixed factor, with a floor for small files. The division beforehand
// detects an overflow, which then yields the maximum and not a small wrapped number.
std::uint64_t working_admission(std::uint64_t length) {
    const std::uint64_t scaled = length > std::numeric_limits<std::uint64_t>::max() / limits::admission_factor
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : length * limits::admission_factor;
    return std::max(scaled, limits::least_admission);
}

ContentResult<PreparedSketchup> prepare_sketchup(const korvel_vuve::source::ByteSource& source, std::uint64_t model,
                                                 const model_textures::TextureSupport& support,
                                                 const sp::SketchupPrepared& holder,
                                                 const preparation_budget::PreparationBudget& budget,
                                                 const std::function<bool()>& is_cancelled) {
    if (model != 0) return failure(ContentErrorKind::Missing, sp::texts::one_model);
    // Taken before anything is read, because the scene's real size is unknown until it is built.
    // prepare_scene lowers it to the kept size.
    reservation::Lease lease = TRY(budget.reserve_host(working_admission(source.len())));

    const SkpByteSource adaptor(source);
    // Holds a reference to the caller's function, so it must not outlive this call.
    const korvel_skp::SkpCancel cancel = [&is_cancelled] { return is_cancelled && is_cancelled(); };
    const auto started = std::chrono::steady_clock::now();
    auto built = korvel_skp::geometry::build_scene(adaptor, preparation_budgets(), cancel);
    if (!built) return std::unexpected(reader_failure(built.error()));
    korvel_base::trace::debug(trace_target, "SketchUp scene read", {{"elapsed_ms", milliseconds_since(started)}});
    return prepare_scene(std::move(*built), std::move(lease), support, holder, budget, is_cancelled);
}

// Takes over the scene and the lease and does the work that can fail first. Views need the
// environment map, and material assignments need the finished textures, so those stages cannot
// trade places. Any early return releases the local results and leaves the holder as it was.
ContentResult<PreparedSketchup> prepare_scene(korvel_skp::SkpScene built, reservation::Lease lease,
                                              const model_textures::TextureSupport& support,
                                              const sp::SketchupPrepared& holder,
                                              const preparation_budget::PreparationBudget& budget,
                                              const std::function<bool()>& is_cancelled) {
    PreparedSketchup prepared;
    prepared.scene = std::move(built);
    korvel_skp::SkpScene& scene = prepared.scene;

    // What element queries read is kept aside now and stored only once everything succeeded.
    auto elements = std::make_shared<sp::PreparedElements>();
    elements->elements = std::move(scene.elements);
    elements->face_runs = std::move(scene.face_runs);
    // Puts the moved-from members into a defined empty state, as the scene goes on being used
    // below and is returned.
    scene.elements = {};
    scene.face_runs.clear();
    sp::SketchupSummary summary = summary_of(scene, holder.version());
    summary.elements = elements->elements.elements.size();

    // Environments, in reader order.
    auto stage = std::chrono::steady_clock::now();
    std::map<std::int64_t, std::size_t> environment_index;
    for (const auto& environment : scene.environments) {
        TRY(poll(is_cancelled));
        // Environments without an image, or with a usage of 0, are left out without a warning.
        if (!environment.image || !*environment.image || environment.usage == 0) continue;
        // An image that cannot be decoded costs only its environment: the reason is noted in a
        // separate warning list and the loop goes on.
        auto decoded = radiance::decode_hdr(**environment.image);
        if (!decoded) {
            prepared.environment_warnings.push_back(std::string(texts::environment_prefix) + environment.name +
                                                    std::string(texts::environment_infix) + decoded.error());
            continue;
        }
        sp::PreparedEnvironment kept;
        kept.name = environment.name;
        // Read before the texels are moved away below. kept_bytes later relies on this count for
        // the environment's size.
        kept.value_count = decoded->texels.size();
        kept.width = decoded->width;
        kept.height = decoded->height;
        kept.usage = environment.usage;
        kept.settings = environment.settings;
        kept.texels = std::make_shared<const std::vector<std::uint32_t>>(std::move(decoded->texels));
        // Records the position the environment is about to take, so this has to precede the
        // push_back. Should an identifier repeat, the first environment keeps it.
        environment_index.emplace(environment.identifier, prepared.environments.size());
        prepared.environments.push_back(std::move(kept));
    }
    korvel_base::trace::debug(trace_target, "SketchUp environments decoded",
                              {{"elapsed_ms", milliseconds_since(stage)}, {"count", prepared.environments.size()}});
    std::vector<sp::PreparedView> views;
    views.reserve(scene.saved_views.size());
    for (const auto& view : scene.saved_views) views.push_back(view_of(view, environment_index));

    const sp::SectionPlane section = section_of(scene.planes);
    sp::TagRecord tags = tags_of(scene);

    // Texture images, in reader order.
    std::vector<korvel_texture::TextureUse> uses;
    model_textures::encoded::ColorShiftTable shifts;
    std::vector<std::string> omitted;
    for (auto& image : scene.textures) {
        const auto identity = image.id.bytes();
        const auto format = image.jpeg ? korvel_texture::SourceFormat::Jpeg : korvel_texture::SourceFormat::Png;
        // Noted before the bytes move into shared ownership, since the layout and the range check
        // both need the original length.
        const std::uint64_t length = image.bytes.size();
        auto layout = korvel_texture::MipLayout::encoded({image.width, image.height}, format, 0, length);
        if (!layout) {
            omitted.push_back(std::string(texts::texture_omitted) + layout.error());
            continue;
        }
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.bytes));
        // Only the bytes go. The entry itself must stay in scene.textures, because
        // material_textures refers to images by index.
        image.bytes = {};
        auto use = encoded_texture_use(identity, *layout, std::move(bytes), length);
        if (!use) {
            omitted.push_back(std::string(texts::texture_omitted) + use.error().message);
            continue;
        }
        // Registered only for images that made it this far, under the same identity that the
        // texture use carries.
        if (image.colour_shift) shifts[identity] = *image.colour_shift;
        uses.push_back(std::move(*use));
    }
    stage = std::chrono::steady_clock::now();
    prepared.textures =
        TRY(model_textures::encoded::prepare_encoded_textures(uses, shifts, support, budget, is_cancelled));
    korvel_base::trace::debug(trace_target, "SketchUp textures prepared",
                              {{"elapsed_ms", milliseconds_since(stage)}, {"count", prepared.textures.textures.size()}});
    // Gives up this function's shares of the encoded bytes once the prepared set exists.
    uses.clear();
    // Added after the warnings of the texture preparation, so under the common limit those take
    // precedence.
    for (auto& warning : omitted) keep_warning(prepared.textures.warnings, std::move(warning));

    // Each material's image, by identity, to its assignment in the prepared set.
    prepared.material_assignments.assign(scene.materials.size(), std::nullopt);
    // Both bounds are needed, as the two lists may differ in length. A material without a texture,
    // or whose image was omitted, keeps an empty assignment and is drawn by its colour alone.
    for (std::size_t m = 0; m < scene.materials.size() && m < scene.material_textures.size(); ++m) {
        const auto& texture = scene.material_textures[m];
        if (!texture || *texture >= scene.textures.size()) continue;
        const auto identity = scene.textures[*texture].id.bytes();
        // The first assignment with the image's identity is taken. Materials that share an image
        // therefore end up at the same index.
        for (std::size_t a = 0; a < prepared.textures.assignments.size(); ++a)
            if (prepared.textures.assignments[a].material == identity) {
                prepared.material_assignments[m] = a;
                break;
            }
    }

    // The admission shrinks to what the prepared scene keeps.
    if (auto reduced = lease.reduce(kept_bytes(scene, prepared.environments), 0); !reduced)
        return std::unexpected(model_textures::resource_limit_failure(reduced.error()));
    // Marks the reduced reservation as lasting beyond the preparation. Both lease steps can fail,
    // which is why they come before the holder is filled.
    if (auto advanced = lease.advance(reservation::ResourceLifetime::Retained); !advanced)
        return std::unexpected(model_textures::resource_limit_failure(advanced.error()));
    prepared.lease = std::move(lease);

    // The reader's warnings go in first and have the first claim on the limited list, followed by
    // those of the textures. Environment warnings stay in their own list.
    for (auto& warning : scene.warnings) keep_warning(prepared.warnings, std::move(warning));
    scene.warnings.clear();
    for (const auto& warning : prepared.textures.warnings) keep_warning(prepared.warnings, warning);

    // Every model has a place: an older file, whose model dictionaries are not read, has the
    // reader's default one, as any model without attribute dictionaries has.
    elements->geo = scene.geo;
    // The last step, with nothing after it that can return a failure. The environments are not
    // moved, because the returned result needs them as well.
    holder.store(std::move(elements), std::move(summary), std::move(views), prepared.environments, section,
                 std::move(tags));
    return prepared;
}

// Consumes the prepared scene and moves its arrays into the resident model rather than copying
// them. Materials are reordered here, so indices that referred to the reader's order go through a
// translation table. This step reports no failures: references out of range are left out.
resident::PreparedResident resident_model(PreparedSketchup prepared) {
    namespace model = korvel_vuve::model;
    korvel_skp::SkpScene& scene = prepared.scene;
    model::ResidentModel resident;
    const auto guid = [](const korvel_skp::SkpId& id) { return model::ModelGuid{id.bytes()}; };

    // Materials sorted by identity as the resident model compares them (its 16 bytes, first byte
    // first); submeshes refer to them through `order`.
    std::vector<std::size_t> sorted(scene.materials.size());
    // Sorts indices and not the materials, which keeps the reader's numbering usable for submeshes
    // and assignments. The stable sort leaves materials of equal identity in reader order.
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        return scene.materials[a].id.bytes() < scene.materials[b].id.bytes();
    });
    std::vector<std::uint64_t> order(scene.materials.size());
    // Inverts the sort, from reader index to sorted position. With sorted = {2, 0, 1}, material 2
    // comes first and order becomes {1, 2, 0}.
    for (std::size_t position = 0; position < sorted.size(); ++position) order[sorted[position]] = position;

    // The prepared textures become the model's table; every assignment keeps its place, so that a
    // material's assignment index is its binding.
    auto table = std::make_shared<resident::TextureTable>(std::move(prepared.textures));
    for (std::size_t a = 0; a < table->assignments.size(); ++a)
        resident.appearance.texture_images.push_back(
            std::make_shared<resident::ResidentTexture>(model::ModelGuid{table->assignments[a].material}, table, a));
    for (std::size_t position = 0; position < sorted.size(); ++position) {
        const std::size_t i = sorted[position];
        const auto& source = scene.materials[i];
        model::ModelMaterial material;
        material.identity = guid(source.id);
        // Colour and opacity are limited to the range 0 to 1, whatever the file holds; the fourth
        // component is the opacity.
        for (std::size_t k = 0; k < 3; ++k) material.color[k] = std::clamp(source.color[k], 0.0f, 1.0f);
        material.opacity = std::clamp(source.color[3], 0.0f, 1.0f);
        material.double_sided = source.double_sided;
        // The assignment list is still in reader order, hence the lookup by i and not by position.
        // Without a valid assignment the material has no binding.
        if (i < prepared.material_assignments.size() && prepared.material_assignments[i] &&
            *prepared.material_assignments[i] < resident.appearance.texture_images.size())
            material.texture_binding = *prepared.material_assignments[i];
        resident.appearance.materials.push_back(material);
    }

    // One definition per mesh, in mesh order and with none skipped, because instances below use
    // the mesh index directly as their definition.
    resident.definitions.reserve(scene.meshes.size());
    for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
        auto& mesh = scene.meshes[m];
        model::ModelDefinition definition;
        definition.positions = std::move(mesh.positions);
        definition.normals = std::move(mesh.normals);
        definition.uvs = std::move(mesh.uvs);
        definition.triangles = std::move(mesh.triangles);
        definition.identity = guid(mesh.mesh_id);
        const std::uint64_t ordinal = m;
        // Stores the mesh index with its lowest byte first, so that definitions with the same mesh
        // identity still differ. Mesh 258 gives the bytes 2, 1 and then six zeros.
        for (std::size_t k = 0; k < 8; ++k) definition.part_identity[k] = static_cast<std::uint8_t>(ordinal >> (8 * k));
        // Translates each submesh's material into its sorted position. A submesh with an unknown
        // material gets no range, though its triangles stay in the definition.
        for (const auto& submesh : mesh.submeshes)
            if (submesh.material < order.size())
                definition.material_ranges.push_back({submesh.first_triangle, submesh.triangle_count, order[submesh.material]});
        // Puts the ranges in triangle order, whatever order the submeshes came in.
        std::sort(definition.material_ranges.begin(), definition.material_ranges.end(),
                  [](const model::MaterialRange& a, const model::MaterialRange& b) { return a.first_triangle < b.first_triangle; });
        resident.definitions.push_back(std::move(definition));
    }
    scene.meshes.clear();

    resident.instances.reserve(scene.placements.size());
    for (const auto& placement : scene.placements) {
        model::ModelInstance instance;
        instance.definition = placement.mesh;
        instance.identity = guid(placement.element);
        // The placement holds three rows of four values, one after another: row 1, column 3 is
        // element 7.
        for (std::size_t row = 0; row < 3; ++row)
            for (std::size_t column = 0; column < 4; ++column) instance.transform[row][column] = placement.transform[row * 4 + column];
        // The placement's visibility group is its source in the view's hidden-source mask: the
        // tags panel hides whole groups.
        instance.element_index = placement.group;
        instance.mirrored = placement.mirrored ? 1 : 0;
        resident.instances.push_back(instance);
    }
    scene.placements.clear();

    resident.bounds = {scene.bounds.min, scene.bounds.max};
    // Without a stored camera the model has no home view. A camera without a field of view still
    // sets one, but leaves that state at its default.
    if (scene.camera) {
        korvel_vuve::metadata::HomeCamera home;
        home.position = scene.camera->position;
        home.direction = scene.camera->direction;
        if (scene.camera->field_of_view) {
            home.field_of_view_state = korvel_vuve::metadata::HomeCamera::FieldOfView::Present;
            home.field_of_view = *scene.camera->field_of_view;
        }
        resident.home_view = home;
    }
    resident.home_view_note = scene.camera_note;
    for (auto& warning : prepared.warnings) model::append_note(resident.appearance.notes, std::move(warning));
    // The reservation now belongs to the model, so the memory stays accounted for as long as the
    // model holds it.
    if (prepared.lease) resident.lease = resident::model_lease(std::move(*prepared.lease));
    auto record = std::make_shared<resident::ResidentRecord>();
    // The record and the resident textures share one table. The move comes after the textures took
    // their shares in the loop above.
    record->textures = std::move(table);
    return resident::PreparedResident{std::make_shared<model::ResidentModel>(std::move(resident)), std::move(record)};
}

// Entry point for showing a document: prepares the scene, which also fills the document's holder,
// and returns the model built from it. A source without a SketchUp holder is refused before its
// bytes are touched.
ContentResult<resident::PreparedResident> prepare_resident_model(const lib::Source& source, std::uint64_t model,
                                                                        const model_textures::TextureSupport& support,
                                                                        const std::function<bool()>& is_cancelled) {
    const sp::SketchupPrepared* holder = source.sketchup();
    if (!holder) return failure(ContentErrorKind::Unsupported, texts::not_sketchup_document);
    // The reader checks the file around its reads, and the loading task checks it again once the
    // scene is built; a check after the holder was filled would leave it filled on failure.
    TRY(source.revalidate());
    auto prepared = TRY(prepare_sketchup(*source.byte_source(), model, support, *holder, source.budget(), is_cancelled));
    return resident_model(std::move(prepared));
}

}  // namespace korvel_content::sketchup
