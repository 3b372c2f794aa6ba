/*
 * Prepares one occurrence of a source as a model that can stay in memory, together with a record
 * of its textures. The source kind selects the path: SketchUp has its own loader, while a Vuve
 * project is tried with the sda loader and falls back to the legacy one. Adapters let the loaders
 * reserve memory, prepare textures and obtain export buffers within the source's budget. Textures
 * gather in one shared table, which the images and the record both refer to. The lease is moved to
 * the retained lifetime before the model is handed out.
 */
#include "korvel_content/resident.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

#include "korvel_base/alloc.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/legacy_backing.hpp"
#include "korvel_content/model_textures/encoded.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/sda/resident.hpp"

namespace korvel_content::resident {

namespace model = korvel_vuve::model;

namespace {

// Lets a model lease own a ledger lease, so that the bytes go back to the ledger when the holding
// is destroyed. ledger_lease looks for this type to reach the ledger lease again.
class LedgerHolding final : public model::ModelLease::Holding {
public:
    explicit LedgerHolding(reservation::Lease lease) : lease_(std::move(lease)) {}
    std::uint64_t host_bytes() const override { return lease_.host_bytes(); }
    korvel_vuve::VuveResult<void> reduce(std::uint64_t host_bytes) override {
        // The model side knows host bytes alone, so the current device share is passed back
        // unchanged.
        auto reduced = lease_.reduce(host_bytes, lease_.device_bytes());
        if (!reduced) return std::unexpected(to_vuve_error(reduced.error()));
        return {};
    }
    reservation::Lease& lease() { return lease_; }

private:
    reservation::Lease lease_;
};

ContentError failure(ContentErrorKind kind, std::string_view text) { return ContentError(kind, std::string(text)); }

}  // namespace

model::ModelLease model_lease(reservation::Lease lease) {
    return model::ModelLease(std::make_unique<LedgerHolding>(std::move(lease)));
}

// Gives null for a lease whose holding is absent or of another type. The pointer refers into the
// holding and is valid no longer than that.
reservation::Lease* ledger_lease(model::ModelLease& lease) {
    auto* holding = dynamic_cast<LedgerHolding*>(lease.holding());
    return holding != nullptr ? &holding->lease() : nullptr;
}

// The cast just reuses the lookup above, which changes nothing; the result is const again for the
// caller.
const reservation::Lease* ledger_lease(const model::ModelLease& lease) {
    return ledger_lease(const_cast<model::ModelLease&>(lease));
}

// Model memory is charged to the Preparation category with no device bytes.
korvel_vuve::VuveResult<model::ModelLease> LedgerReservation::reserve(std::uint64_t host_bytes) {
    auto lease = budget_.reserve(reservation::ResourceCategory::Preparation, host_bytes, 0);
    if (!lease) return std::unexpected(to_vuve_error(lease.error()));
    return model_lease(std::move(*lease));
}

// ---- The device's texture support --------------------------------------------------------------

std::uint16_t model_option(model_textures::DeviceFeatures features) {
    // The features are packed into bits that texture_choice unpacks again.
    std::uint16_t option = 0;
    if (features.bc) option |= option_bits::bc;
    if (features.etc2) option |= option_bits::etc2;
    if (features.astc) option |= option_bits::astc;
    return option;
}

// Maps a format code to a single option bit; an unknown code gives 0, which means no block format.
std::uint16_t model_option_for_block_format(std::uint8_t code) {
    switch (code) {
    case 0: return option_bits::astc;
    case 1: return option_bits::etc2;
    case 2: return option_bits::bc;
    default: return 0;
    }
}

TextureChoice texture_choice(std::uint16_t option) {
    const model_textures::DeviceFeatures features{.bc = (option & option_bits::bc) != 0,
                                                  .etc2 = (option & option_bits::etc2) != 0,
                                                  .astc = (option & option_bits::astc) != 0};
    TextureChoice choice;
    choice.support = model_textures::TextureSupport::from_device_features(features);
    // The order sets the preference: bc before etc2 before astc. With both bc and etc2, option_a
    // is 1 and option_b is 1; with astc alone they are 2 and 0. With none of the three, option_a
    // keeps its default.
    if (features.bc)
        choice.option_a = 1;
    else if (features.etc2)
        choice.option_a = 0;
    else if (features.astc)
        choice.option_a = 2;
    choice.option_b = features.etc2 ? 1 : 0;
    return choice;
}

// ---- Texture preparation -----------------------------------------------------------------------

SessionTextures::SessionTextures(preparation_budget::PreparationBudget budget, model_textures::TextureSupport support,
                                 CancelHook is_cancelled)
    : budget_(std::move(budget)), support_(support), is_cancelled_(std::move(is_cancelled)),
      table_(std::make_shared<TextureTable>()) {}

// Copies the payloads, has them encoded for the device and adds the results to the shared table.
// May be called repeatedly; each call returns images for its own batch.
korvel_vuve::VuveResult<std::vector<model::SharedTextureImage>> SessionTextures::prepare(
    std::span<const model::TexturePreparationEntry> entries) {
    // The uses share their stored bytes: one copy per distinct payload, admitted before it is made
    // and given back when the batch is prepared.
    std::map<std::pair<const std::uint8_t*, std::size_t>, std::shared_ptr<const std::vector<std::uint8_t>>> copies;
    std::uint64_t copy_bytes = 0;
    // Address and length together identify a payload, and its size is counted on first sight
    // alone. Two entries sharing 100 bytes and a third with 50 reserve 150 bytes, not 250.
    for (const auto& entry : entries)
        if (copies.emplace(std::pair{entry.payload.data(), entry.payload.size()}, nullptr).second)
            copy_bytes += entry.payload.size();
    auto copy_lease = budget_.reserve_host(copy_bytes);
    if (!copy_lease) return std::unexpected(to_vuve_error(copy_lease.error()));
    for (auto& [key, copy] : copies) {
        std::vector<std::uint8_t> bytes;
        // Failed room for a copy comes back as a ResourceLimit error, like a refusal by the
        // budget.
        if (auto room = korvel_base::alloc::reserve(bytes, key.second); !room)
            return std::unexpected(korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::ResourceLimit, room.error()));
        bytes.assign(key.first, key.first + key.second);
        copy = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    }

    std::vector<korvel_texture::TextureUse> uses;
    uses.reserve(entries.size());
    for (const auto& entry : entries) {
        korvel_texture::TextureUse use;
        use.origins.reserve(entry.mip_offsets.size());
        for (const auto& offset : entry.mip_offsets) use.origins.emplace_back(offset[0], offset[1]);
        use.layout = entry.source;
        // The lookup finds its key, because the map was filled from these same entries.
        use.bytes = copies.at(std::pair{entry.payload.data(), entry.payload.size()});
        // Assignments are keyed by the texture a material refers to; the stored texture groups
        // the uses that may share one prepared texture, and names the warnings.
        use.material = entry.texture.bytes;
        use.texture = entry.direct_texture.bytes;
        use.extent = {entry.width, entry.height};
        uses.push_back(std::move(use));
    }

    auto batch = model_textures::encoded::prepare_encoded_textures(uses, {}, support_, budget_, is_cancelled_);
    if (!batch) return std::unexpected(to_vuve_error(batch.error()));
    // Both the uses and the map hold references to the copies. They are dropped before the lease
    // is released, so the budget does not count the bytes as free while these still hold them.
    uses.clear();
    copies.clear();
    copy_lease->release();

    // The table may already hold assignments from earlier batches. Remembering its size limits the
    // returned images to the ones added now.
    const std::size_t first = table_->assignments.size();
    model_textures::append_prepared(*table_, std::move(*batch));
    std::vector<model::SharedTextureImage> images;
    images.reserve(table_->assignments.size() - first);
    // An image stores the table and its own position in it, so the order of existing assignments
    // must not change later.
    for (std::size_t i = first; i < table_->assignments.size(); ++i)
        images.push_back(std::make_shared<ResidentTexture>(model::ModelGuid{table_->assignments[i].material}, table_, i));
    return images;
}

// ---- The resident texture plan ------------------------------------------------------------------

std::shared_ptr<const model_textures::ResidentTexturePlan> resident_plan(
    std::span<const model::SharedTextureImage> images) {
    // A null result means there is no plan: the list is empty, an image is not a ResidentTexture
    // or has no table, tables differ, or an assignment points outside its set.
    if (images.empty()) return nullptr;
    auto plan = std::make_shared<model_textures::ResidentTexturePlan>();
    std::map<std::size_t, std::size_t> placed;  // the set's texture index → the plan's
    plan->slots.reserve(images.size());
    for (const auto& image : images) {
        const auto* texture = dynamic_cast<const ResidentTexture*>(image.get());
        if (!texture || !texture->table()) return nullptr;
        // The first image fixes the set; later ones must share it, because the plan's indexes
        // refer to a single table.
        if (!plan->set) plan->set = texture->table();
        if (texture->table() != plan->set) return nullptr;
        const auto& assignment = texture->assignment();
        if (assignment.texture >= plan->set->textures.size()) return nullptr;
        // The next free position is offered and taken only if the texture is new. Images using set
        // textures 7, 3, 7 give plan textures 7, 3 and slots pointing at 0, 1, 0.
        const auto [at, added] = placed.emplace(assignment.texture, plan->textures.size());
        if (added) plan->textures.push_back(assignment.texture);
        const auto& prepared = plan->set->textures[assignment.texture];
        const auto origin = assignment.origin.value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
        // An extent with a zero side does not count as given, and the whole prepared texture is
        // used instead.
        const bool sized = assignment.alpha.extent.width > 0 && assignment.alpha.extent.height > 0;
        const model_textures::Extent extent = sized ? assignment.alpha.extent : prepared.extent;
        // A level count of zero falls back to the number of prepared levels, capped at 32.
        const std::uint32_t levels = assignment.alpha.levels > 0
                                         ? assignment.alpha.levels
                                         : static_cast<std::uint32_t>(std::min<std::size_t>(prepared.levels.size(), 32));
        plan->slots.push_back({at->second, {origin.first, origin.second, extent.width, extent.height}, levels});
    }
    return plan;
}

// ---- The decoded export buffer -----------------------------------------------------------------

ContentResult<std::unique_ptr<model::legacy::LegacySpool>> ExportBuffers::buffer(std::uint64_t length) {
    using Spool = std::unique_ptr<model::legacy::LegacySpool>;
    const auto disk = [](std::unique_ptr<lib::ModelSpool> spool) -> Spool {
        return std::make_unique<legacy_backing::ErrorKindAdapter>(std::move(spool));
    };

    TRY(budget_.check_pressure());
    // Remembers that the spool store was already tried, so it is not asked a second time after
    // memory is refused.
    bool asked = false;
    std::optional<ContentError> disk_failure;
    if (spools_ && budget_.host_available_below(length)) {
        asked = true;
        auto spool = spools_->create(length);
        // A disk error is kept, not returned, since memory may still serve the request. An empty
        // spool without an error also falls through to memory.
        if (!spool)
            disk_failure = std::move(spool.error());
        else if (*spool)
            return disk(std::move(*spool));
    }

    std::string refusal;
    // The budget must grant the length before the bytes are allocated. The lease then moves into
    // the spool, so both live equally long.
    if (auto lease = budget_.reserve_host(length)) {
        std::vector<std::uint8_t> bytes;
        if (auto room = korvel_base::alloc::reserve(bytes, length); room)
            return std::make_unique<legacy_backing::RamSpool>(std::move(bytes), length, std::move(*lease));
        else
            refusal = std::move(room.error());
    } else {
        refusal = std::move(lease.error().message);
    }

    // Pressure is checked again, so that a problem reported there takes precedence over the errors
    // below.
    TRY(budget_.check_pressure());
    // If disk was tried first and failed, its error is returned in place of the refusal from
    // memory.
    if (disk_failure) return std::unexpected(std::move(*disk_failure));
    if (!asked && spools_) {
        auto spool = TRY(spools_->create(length));
        if (spool) return disk(std::move(spool));
    }
    // Reached when disk gave no spool and no error, or no spool store exists. The message carries
    // the reason memory was refused.
    return std::unexpected(failure(ContentErrorKind::ResourceLimit,
                                   std::string(texts::export_prefix) + refusal + std::string(texts::export_no_disk)));
}

korvel_vuve::VuveResult<std::unique_ptr<model::legacy::LegacySpool>> ExportBuffers::make(std::uint64_t length) {
    auto made = buffer(length);
    if (!made) return std::unexpected(to_vuve_error(made.error()));
    return std::move(*made);
}

// ---- Preparation -------------------------------------------------------------------------------

namespace {

// A loader's failure for the caller; a changed file also empties the source's caches.
ContentError loader_failure(const lib::Source& source, const korvel_vuve::VuveError& error) {
    ContentError converted = error_report(error);
    // The result of revalidating is dropped on purpose: the caller gets the loader's error, not a
    // second one from the cleanup.
    if (converted.kind == ContentErrorKind::SourceChanged) (void)source.revalidate();
    return converted;
}

// SketchUp models: the only place a SketchUp source is prepared, into its holder.
ContentResult<PreparedResident> prepare_sketchup_model(const lib::Source& source, std::uint64_t occurrence,
                                                       const TextureChoice& choice, const CancelHook& is_cancelled,
                                                       const StageProgress&) {
    auto prepared = TRY(sketchup::prepare_resident_model(source, occurrence, choice.support, is_cancelled));
    // The occurrence is set on a copy of the record, so the one the loader returned is not
    // altered.
    auto record = std::make_shared<ResidentRecord>(*prepared.record);
    record->occurrence = occurrence;
    prepared.record = std::move(record);
    return prepared;
}

// The services are locals that the loaders use by reference, so they are declared before the load
// and live until the function returns. What must outlive them, the texture table and the lease, is
// carried by the model and the record.
ContentResult<PreparedResident> prepare_vuve_model(const lib::Source& source, std::uint64_t occurrence,
                                                   const TextureChoice& choice, const CancelHook& is_cancelled,
                                                   const StageProgress& progress) {
    const lib::VuveProject& project = *TRY(source.vuve_project());
    const korvel_vuve::CallbackProbe cancel(is_cancelled);
    LedgerReservation memory(source.budget());
    SessionTextures textures(source.budget(), choice.support, is_cancelled);
    ProgressRelay relay(progress);

    const model::sda::resident::BuildContext context{.texture_preparer = textures,
                                                     .progress = relay,
                                                     .texture_option_a = choice.option_a,
                                                     .texture_option_b = choice.option_b,
                                                     .memory = memory};
    auto outcome = model::sda::resident::load(project, occurrence, context, cancel);
    if (!outcome) return std::unexpected(loader_failure(source, outcome.error()));

    model::ResidentModel resident;
    // A resident model in the outcome means the sda loader has done the work. The other
    // alternative leads to the legacy loader, the one path that needs export buffers.
    if (auto* sda = std::get_if<model::ResidentModel>(&*outcome)) {
        resident = std::move(*sda);
    } else {
        ExportBuffers buffers(source.budget(), source.spool());
        const model::legacy::LegacyLoadServices services{memory, buffers, textures, relay};
        auto legacy = model::legacy::resident::load(project, occurrence, services, cancel);
        if (!legacy) return std::unexpected(loader_failure(source, legacy.error()));
        resident = std::move(*legacy);
        if (auto sized = legacy_backing::byte_size(resident, resident.lease); !sized)
            return std::unexpected(error_report(sized.error()));
        // The element documents name the rooms and classes the legacy stream does not: its own
        // zone elements stay rooms, and the scan's rooms and classes join them.
        auto elements = model::scan_element_metadata(project, occurrence, cancel);
        if (!elements) return std::unexpected(loader_failure(source, elements.error()));
        resident.rooms.merge(elements->rooms);
        resident.element_classes = std::move(elements->classes);
        // Unavailable element metadata does not fail the load; the model gets a note and keeps
        // what was read.
        if (elements->unavailable)
            model::append_note(resident.appearance.notes, model::element_metadata_unavailable_note(*elements->unavailable));
        // The member is located again, which checks the file and that the catalog still names it;
        // its resources were read by the loader, so its bytes are not read a second time.
        if (auto located = model::find_occurrence(project, occurrence, cancel); !located)
            return std::unexpected(loader_failure(source, located.error()));
    }

    // The lease has to be one made by model_lease, because the ledger lease inside it is needed to
    // change the lifetime. Another kind of holding is reported as an internal error.
    reservation::Lease* lease = ledger_lease(resident.lease);
    if (lease == nullptr) return std::unexpected(failure(ContentErrorKind::Internal, texts::unaccounted_lease));
    // Done while the model is still local: if the ledger refuses, the function returns the error
    // and no model gets out.
    TRY(lease->advance(reservation::ResourceLifetime::Retained));

    // The session's textures move into the model: its images refer into the table, and the record
    // keeps it beside the model.
    append_warnings(resident.appearance.notes, *textures.table());
    // The record takes a share of the table, which therefore survives the local SessionTextures.
    auto record = std::make_shared<ResidentRecord>();
    record->occurrence = occurrence;
    record->textures = textures.table();
    return PreparedResident{std::make_shared<model::ResidentModel>(std::move(resident)), std::move(record)};
}

}  // namespace

// Revalidates the source before its kind is examined or a loader runs, so an error there ends the
// call early. The option bits become one texture choice for both loaders, and PDF sources are
// refused since they have no model.
ContentResult<PreparedResident> prepare_model(const lib::Source& source, std::uint64_t occurrence,
                                              std::uint16_t model_option, const CancelHook& is_cancelled,
                                              const StageProgress& progress) {
    TRY(source.revalidate());
    const TextureChoice choice = texture_choice(model_option);
    switch (source.kind()) {
    case lib::SourceKind::Pdf: return std::unexpected(failure(ContentErrorKind::Unsupported, texts::pdf_no_model));
    case lib::SourceKind::SketchUp: return prepare_sketchup_model(source, occurrence, choice, is_cancelled, progress);
    case lib::SourceKind::Vuve: break;
    }
    return prepare_vuve_model(source, occurrence, choice, is_cancelled, progress);
}

}  // namespace korvel_content::resident
