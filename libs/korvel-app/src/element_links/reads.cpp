// The element questions over the content layer's source: VUVe element documents, a prepared
// SketchUp model's elements and faces, and the refusals of a PDF document.

#include "korvel_app/element_links/reads.hpp"

#include <charconv>

#include "korvel_content/lib.hpp"
#include "korvel_content/sketchup_prepared.hpp"

namespace korvel_app::element_links::reads {

namespace {

using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::lib::SourceKind;

// Copies the element's name, identity and property blocks into a record, one group for each block
// and in the source's order. The record's model part is filled only when model_entry is set, so a
// reader can tell an element with type, floor and layer from one that has only properties.
ElementRecord record_of(const korvel_vuve::metadata::ElementProperties& properties, bool model_entry) {
    ElementRecord record;
    record.name = properties.name;
    record.guid = properties.id.bytes;
    record.groups.reserve(properties.blocks.size());
    for (const auto& block : properties.blocks) {
        PropertyGroup group{block.name, {}};
        group.properties.reserve(block.entries.size());
        for (const auto& entry : block.entries) group.properties.push_back({entry.key, entry.value, entry.unit});
        record.groups.push_back(std::move(group));
    }
    if (model_entry) record.model = ModelEntry{properties.type, properties.floor_number, properties.layer};
    return record;
}

// The decimal digits of a whole text as a number; none for anything else.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    // An unsigned parse takes no minus sign and no leading space, and it stops at the first
    // character that is not a digit. Comparing the end with the end of the text therefore refuses
    // "12 m", while "12" gives 12. A number too large for 64 bits comes back as an error and also
    // gives none.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A SketchUp element's own facts come first, as the block of the source's name: its tag (empty:
// untagged), definition, number of placements and material become the record's facts; whatever
// else the block holds stays a property, and an emptied block goes.
void take_sketchup_facts(ElementRecord& record) {
    namespace names = korvel_content::sketchup_prepared::texts;
    // Only the first group is looked at, so a block of the same name further down stays an
    // ordinary property group.
    if (record.groups.empty() || record.groups.front().name != "SketchUp") return;
    auto& properties = record.groups.front().properties;
    // What stays is gathered in a second list, because erasing from the list being walked would
    // upset the loop. The kept properties hold their order.
    std::vector<Property> kept;
    for (auto& p : properties) {
        if (p.key == names::tag_fact) {
            record.facts.push_back(fact::Tag{p.value.empty() ? std::nullopt : std::optional<std::string>(p.value)});
        } else if (p.key == names::definition_fact) {
            record.facts.push_back(fact::Definition{p.value});
        } else if (p.key == names::material_fact) {
            // The count is parsed before the key is compared, but both must fit. A placements
            // entry of "12" becomes the fact 12, while one whose text is not a whole number falls
            // through and stays visible as a property.
            record.facts.push_back(fact::Material{p.value});
        } else if (const auto count = whole_number(p.value); p.key == names::placements_fact && count) {
            record.facts.push_back(fact::Placements{*count});
        } else {
            kept.push_back(std::move(p));
        }
    }
    // The reference points into the first group, so it must not be used once that group is erased.
    properties = std::move(kept);
    if (properties.empty()) record.groups.erase(record.groups.begin());
}

}  // namespace

// Refuses a PDF first, then asks for cancellation before the metadata is read, and hands the same
// callback on to the read. Errors from the document pass through unchanged.
korvel_content::ContentResult<ElementRecord> element(const reader::Document& document, std::uint64_t model,
                                                     const sheet::Guid& guid, const std::function<bool()>& is_cancelled) {
    if (document.kind() == SourceKind::Pdf)
        return std::unexpected(
            ContentError(ContentErrorKind::Unsupported, std::string(korvel_content::lib::texts::not_vuve_pdf)));
    if (auto running = korvel_content::check_cancelled(is_cancelled); !running) return std::unexpected(running.error());
    auto properties = document.element_metadata(model, korvel_vuve::Guid{guid}, is_cancelled);
    if (!properties) return std::unexpected(std::move(properties.error()));
    // A SketchUp element is no published model's: its facts come as its first properties.
    ElementRecord record = record_of(*properties, document.kind() == SourceKind::Vuve);
    if (document.kind() == SourceKind::SketchUp) take_sketchup_facts(record);
    return record;
}

// A PDF gives an empty list here and no error, unlike the question for a single element: having
// nothing to list is a valid answer, while naming an element in a PDF is not.
korvel_content::ContentResult<ElementList> elements(const reader::Document& document, std::uint64_t model,
                                                    const std::function<bool()>& is_cancelled) {
    if (document.kind() == SourceKind::Pdf) return ElementList{};
    auto listed = document.element_guids(model, is_cancelled);
    if (!listed) return std::unexpected(std::move(listed.error()));
    ElementList list;
    // Whether the listing is complete is taken over from the document, so a partial list is not
    // passed off as a full one.
    list.complete = listed->complete;
    list.guids.reserve(listed->guids.size());
    for (const auto& guid : listed->guids) list.guids.push_back(guid.bytes);
    return list;
}

// Any source other than a VUVe document answers with an empty list. An error means that the
// publication entries could not be read.
korvel_content::ContentResult<std::vector<StoreyEntry>> storeys(const reader::Document& document,
                                                                std::uint64_t model) {
    if (document.kind() != SourceKind::Vuve) return std::vector<StoreyEntry>{};
    auto publication = document.publication_entries(model);
    if (!publication) return std::unexpected(std::move(publication.error()));
    std::vector<StoreyEntry> out;
    out.reserve(publication->stories.size());
    for (const auto& story : publication->stories) out.push_back({story.name, story.number});
    return out;
}

// Only a SketchUp source has such facts; other kinds give empty ones without an error. The model
// number is accepted but not used.
korvel_content::ContentResult<HitFacts> viewer_facts(const reader::Document& document, std::uint64_t, const sheet::Guid& guid,
                                                     const HitDetails& hit) {
    if (document.kind() != SourceKind::SketchUp) return HitFacts{};
    korvel_content::sketchup_prepared::SketchupDetailQuery query;
    // The face is named by the placement that was hit and the triangle in it. The last value is
    // the reverse of facing, so it is true when the back of the face was hit, matching the Side
    // fact below.
    query.element = guid;
    query.face = korvel_content::sketchup_prepared::FaceQuery{korvel_skp::SkpId::from_bytes(hit.instance), hit.triangle,
                                                               !hit.facing};
    auto detail = document.sketchup_detail(query);
    if (!detail) return std::unexpected(std::move(detail.error()));
    HitFacts facts;
    // Two absences are checked after the error: no detail at all, and a detail without a face
    // material. Both give empty facts, since neither is a failure.
    if (!*detail || !(*detail)->face_material) return facts;
    using Origin = korvel_content::sketchup_prepared::FaceMaterial::Origin;
    const auto& material = *(*detail)->face_material;
    // The default material is shown by a fixed text and its own name is ignored. An inherited one
    // keeps its name and gets a suffix, so the reader sees that the face does not carry it itself.
    std::string value = material.origin == Origin::Default ? std::string(texts::default_material) : material.name;
    if (material.origin == Origin::Inherited) value += texts::inherited_suffix;
    facts.viewer.push_back({std::string(texts::face_material), std::move(value)});
    using Shown = fact::FaceMaterial::Origin;
    // The same origin is given a second time in the record's own terms. Whatever is neither on the
    // face nor inherited counts as default, and its name is then left blank.
    const Shown origin = material.origin == Origin::Face        ? Shown::Named
                         : material.origin == Origin::Inherited ? Shown::FromPlacement
                                                                : Shown::Default;
    facts.face.push_back(fact::Side{!hit.facing});
    facts.face.push_back(fact::FaceMaterial{origin, origin == Shown::Default ? std::string() : material.name});
    return facts;
}

}  // namespace korvel_app::element_links::reads
