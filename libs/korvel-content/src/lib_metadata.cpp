// The source's answers about the project and its models: VUVe documents read through the
// metadata readers between two checks of the file, and the fixed answers of the other kinds.

#include "korvel_base/result.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/metadata/stories.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "lib_reads.hpp"

namespace korvel_content::lib {

namespace {

namespace metadata = korvel_vuve::metadata;
using korvel_vuve::VuveResult;

// A SketchUp element's identity as the element lists spell GUIDs: the same 16 bytes.
korvel_vuve::Guid guid_of(const sketchup_prepared::ElementKey& key) { return korvel_vuve::Guid{key}; }

// A prepared SketchUp element as an element properties record: its name, one block of its
// facts, then one block per attribute dictionary.
metadata::ElementProperties element_properties(const sketchup_prepared::ElementKey& key,
                                               const sketchup_prepared::ElementFacts& facts) {
    // The facts block is added even when there are no facts, so it is always the first block and
    // the dictionaries follow in their given order.
    metadata::ElementProperties properties;
    properties.id = guid_of(key);
    properties.name = facts.name;
    properties.type = "SketchUp";
    metadata::PropertyBlock block{.name = "SketchUp"};
    for (const auto& [name, value] : facts.facts) block.entries.push_back({name, value, ""});
    properties.blocks.push_back(std::move(block));
    for (const auto& group : facts.groups) {
        metadata::PropertyBlock dictionary{.name = group.name};
        for (const auto& [key_text, value] : group.entries) dictionary.entries.push_back({key_text, value, ""});
        properties.blocks.push_back(std::move(dictionary));
    }
    return properties;
}

// Adapts the source's cancel callback to the type the VUVe readers poll.
korvel_vuve::CallbackProbe probe(const Source::CancelHook& is_cancelled) { return korvel_vuve::CallbackProbe(is_cancelled); }

}  // namespace

// The SketchUp answer comes from the prepared model without a new check of the file, and relies on
// that model being present whenever the kind is SketchUp. A PDF gets a default location and not an
// error.
ContentResult<metadata::ProjectLocation> Source::project_info() const {
    if (kind_ == SourceKind::Pdf) return metadata::ProjectLocation{};
    if (kind_ == SourceKind::SketchUp) return sketchup_->location();
    return read_checked<metadata::ProjectLocation>(
        [](const VuveProject& project) { return metadata::read_project_info(project); });
}

ContentResult<std::optional<metadata::ProjectSummary>> Source::project_summary() const {
    if (kind_ != SourceKind::Vuve) return std::optional<metadata::ProjectSummary>{};
    return read_checked<std::optional<metadata::ProjectSummary>>(
        [](const VuveProject& project) -> VuveResult<std::optional<metadata::ProjectSummary>> {
            // Unwrapped and returned anew so that the value converts to the optional the caller
            // expects; an error leaves through TRY unchanged.
            return TRY(metadata::project_summary(project));
        });
}

ContentResult<metadata::Publication> Source::publication_entries(std::uint64_t occurrence) const {
    if (kind_ != SourceKind::Vuve) return metadata::Publication{};
    return read_checked<metadata::Publication>(
        [&](const VuveProject& project) { return metadata::read_publication_entries(project, occurrence); });
}

// There is no branch for the other kinds: what they get is decided by the request for the VUVe
// project inside read_checked. Cancellation is asked about once, after the first file check, and
// is reported as a VUVe error because the lambda has to return one.
ContentResult<metadata::OccurrenceMetadata> Source::model_metadata_xml(std::uint64_t occurrence,
                                                                       const CancelHook& is_cancelled) const {
    return read_checked<metadata::OccurrenceMetadata>(
        [&](const VuveProject& project) -> VuveResult<metadata::OccurrenceMetadata> {
            TRY(korvel_vuve::model::check_canceled(probe(is_cancelled), cancelled_text));
            return metadata::occurrence_metadata(project, occurrence);
        });
}

// For SketchUp cancellation is asked about once, ahead of a lookup in the prepared model. The VUVe
// reader gets the probe itself and can ask again while it works.
ContentResult<metadata::ElementProperties> Source::element_metadata(std::uint64_t occurrence,
                                                                    const korvel_vuve::Guid& element,
                                                                    const CancelHook& is_cancelled) const {
    if (kind_ == SourceKind::SketchUp) {
        TRY(check_cancelled(is_cancelled));
        const auto facts = TRY(sketchup_->element_facts(occurrence, element.bytes));
        return element_properties(element.bytes, facts);
    }
    return read_checked<metadata::ElementProperties>([&](const VuveProject& project) {
        return korvel_vuve::project::read_element_metadata(project, occurrence, element, probe(is_cancelled));
    });
}

// A model that could not be searched does not fail the whole call: its error is turned into a
// report and returned beside the models that were found. An empty list of models is therefore
// conclusive only if the unavailable list is empty too.
ContentResult<LocatedElement> Source::locate_element(const korvel_vuve::Guid& element,
                                                     const CancelHook& is_cancelled) const {
    return read_checked<LocatedElement>([&](const VuveProject& project) -> VuveResult<LocatedElement> {
        auto models = metadata::find_element_models(project, element, probe(is_cancelled));
        // This is the failure of the search as a whole, as opposed to the skipped models gathered
        // below.
        if (!models) return std::unexpected(std::move(models.error()));
        LocatedElement located{std::move(models->models), {}};
        located.unavailable.reserve(models->unavailable.size());
        for (const korvel_vuve::VuveError& skipped : models->unavailable) located.unavailable.push_back(error_report(skipped));
        return located;
    });
}

// A PDF has no elements and answers with an empty list. SketchUp keys are converted to GUIDs, so
// callers handle one identity type for both kinds, and element_metadata accepts these GUIDs back
// through their bytes.
ContentResult<korvel_vuve::project::ElementGuids> Source::element_guids(std::uint64_t occurrence,
                                                                        const CancelHook& is_cancelled) const {
    if (kind_ == SourceKind::Pdf) return korvel_vuve::project::ElementGuids{};
    if (kind_ == SourceKind::SketchUp) {
        TRY(check_cancelled(is_cancelled));
        korvel_vuve::project::ElementGuids guids;
        for (const auto& key : TRY(sketchup_->element_identities(occurrence))) guids.guids.push_back(guid_of(key));
        return guids;
    }
    return read_checked<korvel_vuve::project::ElementGuids>([&](const VuveProject& project) {
        return korvel_vuve::project::element_metadata_guids(project, occurrence, probe(is_cancelled));
    });
}

// The kind is settled before anything is read, so other kinds are refused with a text of their
// own. In the map a published element is present with the value true; one that is not published is
// absent and not stored as false.
ContentResult<std::map<korvel_vuve::Guid, bool>> element_flags(const Source& document, std::uint64_t model,
                                                               const Source::CancelHook& is_cancelled) {
    const auto refused = [](ContentErrorKind kind, std::string_view text) {
        return std::unexpected(ContentError(kind, std::string(text)));
    };
    switch (document.kind()) {
    case SourceKind::SketchUp: return refused(ContentErrorKind::Unsupported, texts::not_vuve_sketchup);
    case SourceKind::Pdf: return refused(ContentErrorKind::Unsupported, texts::not_vuve_pdf);
    case SourceKind::Vuve: break;
    }
    const korvel_vuve::project::ElementGuids published = TRY(document.element_guids(model, is_cancelled));
    // A list cut short cannot tell the elements it leaves out from those it did not reach.
    if (!published.complete) return refused(ContentErrorKind::ResourceLimit, texts::element_flags_incomplete);
    std::map<korvel_vuve::Guid, bool> flags;
    // A GUID listed twice ends up as a single entry.
    for (const korvel_vuve::Guid& guid : published.guids) flags.insert_or_assign(guid, true);
    return flags;
}

// Tests for the prepared model and not for the kind, so a source without one gives an empty list.
std::vector<sketchup_prepared::ModelElement> Source::model_elements() const {
    return sketchup_ ? sketchup_->elements() : std::vector<sketchup_prepared::ModelElement>{};
}

// An empty optional means that the source has no prepared SketchUp model. Both lookups use
// occurrence 0, and an error from either one fails the whole query.
ContentResult<std::optional<sketchup_prepared::SketchupDetail>> Source::sketchup_detail(
    const sketchup_prepared::SketchupDetailQuery& query) const {
    if (!sketchup_) return std::optional<sketchup_prepared::SketchupDetail>{};
    sketchup_prepared::SketchupDetail detail;
    detail.facts = TRY(sketchup_->element_facts(0, query.element));
    // Without a face in the query the material stays at its default, and no lookup is made.
    if (query.face) detail.face_material = TRY(sketchup_->face_material(0, query.element, *query.face));
    return std::optional(std::move(detail));
}

ContentResult<double> Source::drawing_story(std::uint64_t occurrence, std::int32_t story) const {
    return read_checked<double>(
        [&](const VuveProject& project) { return metadata::drawing_story_level(project, occurrence, story); });
}

// Streams the content through the hasher chunk by chunk, so the whole file need not be in memory
// for this. The reservation is taken first, and if it is refused nothing is read.
ContentResult<korvel_base::blake3::Digest> Source::fingerprint(
    const CancelHook& is_cancelled, const std::function<void(std::uint64_t, std::uint64_t)>& progress) const {
    reservation::Lease reserved = TRY(budget_.reserve_host(limits::fingerprint_reservation));
    korvel_base::blake3::Hasher hasher;
    std::uint64_t done = 0;
    const std::uint64_t total = bytes_->len();
    // The sink adds up the bytes seen so far. Chunks of 1000, 1000 and 500 bytes from a 2500-byte
    // source report 1000, 2000 and 2500 out of 2500.
    const korvel_vuve::FingerprintSink sink = [&](std::span<const std::uint8_t> chunk) -> VuveResult<void> {
        hasher.update(chunk);
        done += chunk.size();
        // The callback is optional, and calling an empty std::function would throw.
        if (progress) progress(done, total);
        return {};
    };
    const auto cancel = probe(is_cancelled);
    // An open VUVe project feeds the sink through its own method; otherwise the bytes are read
    // directly. A cancelled or failed read returns here, so the digest of a partial read is not
    // handed out.
    TRY(reported(vuve_ ? vuve_->fingerprint(sink, cancel) : korvel_vuve::source::fingerprint(*bytes_, sink, cancel)));
    // No more chunks will arrive, so the reservation is given back before the digest is computed.
    reserved.release();
    return hasher.finalize();
}

}  // namespace korvel_content::lib
