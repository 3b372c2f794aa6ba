/*
 * Finds the XML member that describes a published model or element and reads publication entries,
 * view settings or raw metadata from it. A lookup goes from a catalog occurrence to its package,
 * then through an index of GUID-named XML files lying directly in that package's folder, and ends
 * at a member index. The indexes are built on first use and kept in the document's cache, which
 * the lookups share. The public readers that take a document and return content check that it is
 * unchanged before they rely on its catalog.
 */
#include "korvel_vuve/metadata/model_metadata.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/metadata/legacy.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/xml/stream.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Accepts direct children only: for folder {"a"}, path {"a","b"} matches, but {"a","b","c"} does
// not. The length test comes first so that the comparison cannot read past the end of the path.
bool directly_in(const BxpkMember& member, std::span<const std::string> folder) {
    return member.path.size() == folder.size() + 1 && std::equal(folder.begin(), folder.end(), member.path.begin());
}

// The returned pointer refers into the document's own entry list, so it must not outlive the
// document.
VuveResult<const CatalogEntry*> entry_at(const VuveDocument& document, std::uint64_t occurrence,
                                         std::string_view missing) {
    if (occurrence >= document.opened.entries.size()) return fail(VuveErrorKind::Missing, std::string(missing));
    return &document.opened.entries[occurrence];
}

// Separates an occurrence that does not exist (Missing) from one that holds other content
// (Unsupported).
VuveResult<const CatalogContent::Model*> model_at(const VuveDocument& document, std::uint64_t occurrence) {
    const CatalogEntry* entry = TRY(entry_at(document, occurrence, "Missing model occurrence"));
    const CatalogContent::Model* model = entry->content.model();
    if (model == nullptr) return fail(VuveErrorKind::Unsupported, "Not a model occurrence");
    return model;
}

// The member's path with a failure of reading it.
VuveResult<source::Bytes> member_bytes(const VuveDocument& document, std::size_t index, std::uint64_t budget) {
    const BxpkMember* member = TRY(project::member(document, index));
    return source::read_member_bytes(*document.source, *member, budget);
}

}  // namespace

std::optional<Guid> metadata_member_guid(std::string_view name) {
    const auto dot = name.find('.');
    // The first dot must be followed by exactly three characters, which also makes the three index
    // reads below valid. A name with an earlier dot, such as "x.y.xml", is refused.
    if (dot == std::string_view::npos || name.size() - dot != 4) return std::nullopt;
    const std::string_view ending = name.substr(dot + 1);
    // Compares without regard to ASCII case, so "XML" and "Xml" are accepted too.
    if (lower_ascii(ending[0]) != 'x' || lower_ascii(ending[1]) != 'm' || lower_ascii(ending[2]) != 'l')
        return std::nullopt;
    auto guid = Guid::parse(name.substr(0, dot));
    if (!guid) return std::nullopt;
    return *guid;
}

// Keeps every member that shares a GUID, in member order, instead of letting one replace another.
// That is how model_metadata can report an ambiguity rather than pick a file silently.
GuidMemberIndex model_metadata_index(std::span<const BxpkMember> members, std::span<const std::string> prefix) {
    GuidMemberIndex index;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!directly_in(members[i], prefix)) continue;
        if (const auto guid = metadata_member_guid(members[i].path.back())) index[*guid].push_back(i);
    }
    return index;
}

// On a hit the members and folder arguments are ignored, so a key must go with the same list and
// folder on each call. The empty key stands for the top level, where no package is involved. The
// reference points into the cache and must not be used after the cache entry is gone.
const GuidMemberIndex& xml_members_by_guid(VuveProject::MetadataFolders& cache, std::optional<std::size_t> key,
                                           std::span<const BxpkMember> members, std::span<const std::string> folder) {
    auto found = cache.find(key);
    if (found == cache.end()) found = cache.emplace(key, model_metadata_index(members, folder)).first;
    return found->second;
}

VuveResult<std::size_t> model_metadata(const VuveDocument& document, std::optional<std::size_t> package,
                                       const Guid& guid) {
    const auto& members = document.opened.members;
    std::vector<std::string> prefix;
    if (package) {
        if (*package >= members.size()) return fail(VuveErrorKind::Malformed, std::string(project::invalid_member_text));
        // Members inside a package carry the package's own path as their folder, so for a package
        // at {"p"} the search covers paths of the form {"p", "<guid>.xml"}. Without a package the
        // prefix stays empty and top-level members are searched.
        prefix = members[*package].path.names();
    }
    // Held in a local until the function returns, because the index reference below points into
    // the borrowed cache.
    const auto cache = document.model_metadata_cache.borrow_mut();
    const GuidMemberIndex& index = xml_members_by_guid(*cache, package, members, prefix);
    const auto found = index.find(guid);
    if (found == index.end()) return fail(VuveErrorKind::Missing, "Missing model metadata XML for " + guid.text());
    if (found->second.size() > 1) return fail(VuveErrorKind::Ambiguous, "Ambiguous model metadata XML for " + guid.text());
    if (found->second.front() >= members.size()) return fail(VuveErrorKind::Malformed, "Invalid metadata member index");
    return found->second.front();
}

// The package lookup is mandatory here and its failure ends the call, whereas publication_member
// can go on to the top level. The member's path is returned with the bytes.
VuveResult<OccurrenceMetadata> occurrence_metadata(const VuveDocument& document, std::uint64_t occurrence) {
    TRY(document.ensure_unchanged());
    const auto& entries = document.opened.entries;
    if (occurrence >= entries.size() || !entries[occurrence].guid)
        return fail(VuveErrorKind::Missing, "Missing model occurrence identity");
    const std::size_t package = TRY(model_package_member(document, occurrence));
    const std::size_t index = TRY(model_metadata(document, package, *entries[occurrence].guid));
    auto bytes = TRY(member_bytes(document, index, limits::occurrence_metadata_bytes));
    return OccurrenceMetadata{std::move(bytes), document.opened.members[index].path};
}

VuveResult<std::size_t> publication_member(const VuveDocument& document, std::uint64_t occurrence) {
    const CatalogContent::Model* model = TRY(model_at(document, occurrence));
    const auto& guid = document.opened.entries[occurrence].guid;
    if (!guid) return fail(VuveErrorKind::Missing, "Missing published model identity");
    std::optional<std::size_t> package;
    // Only a missing package lookup leads to the top-level search. In other cases a failure to
    // settle on the package is returned, not replaced by that search.
    if (!model->mdp.is_missing()) package = TRY(model_package_member(document, occurrence));
    return model_metadata(document, package, *guid);
}

// Returns the occurrence indexes, in rising order, of the models whose package holds metadata for
// the element. Models without a single package are skipped.
VuveResult<ElementModels> find_element_models(const VuveDocument& document, const Guid& element,
                                              const CancelProbe& cancel) {
    TRY(document.ensure_unchanged());
    ElementModels out;
    std::vector<std::uint64_t>& models = out.models;
    bool ambiguous = false;
    const auto& entries = document.opened.entries;
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const CatalogContent::Model* model = entries[i].content.model();
        if (model == nullptr || !model->mdp.single()) continue;
        // Probed before each lookup, since a lookup may have to index a whole package first.
        TRY(model::check_canceled(cancel, "Element model lookup canceled"));
        const std::size_t package = *model->mdp.single();
        // An index beyond the member list skips this test and reaches model_metadata, which
        // reports it as Malformed.
        if (package < document.opened.members.size())
            if (auto unlisted = project::unlisted_package(document.opened.members[package])) {
                out.unavailable.push_back(std::move(*unlisted));
                continue;
            }
        auto found = model_metadata(document, model->mdp.single(), element);
        if (found) {
            // Missing simply means that the element is not in this model, and ambiguity is only
            // remembered. Other errors end the search, as the answer could no longer be relied on.
            models.push_back(i);
        } else if (found.error().kind == VuveErrorKind::Ambiguous) {
            ambiguous = true;
        } else if (found.error().kind != VuveErrorKind::Missing) {
            return std::unexpected(std::move(found.error()));
        }
    }
    TRY(document.ensure_unchanged());
    // A hit or an unavailable package outranks an ambiguity: if model 0 matches and model 2 is
    // ambiguous, the result is {0} with no error. Callers have to look at the unavailable list to
    // know whether the search was complete.
    if (!models.empty() || !out.unavailable.empty()) return out;
    if (ambiguous) return fail(VuveErrorKind::Ambiguous, "Ambiguous model metadata XML for " + element.text());
    return fail(VuveErrorKind::Missing, "Element " + element.text() + " is not published in a 3D model");
}

VuveResult<Publication> read_publication_entries(const VuveDocument& document, std::uint64_t occurrence) {
    TRY(document.ensure_unchanged());
    // The model itself is not needed; the call rejects an occurrence that is absent or not a model
    // before any reading starts.
    TRY(model_at(document, occurrence));
    // Both are filled by the branch taken and outlive it, because the parsing step after the
    // switch needs the text and names the member in its errors.
    std::string selected;
    std::vector<std::string> path;
    switch (document.opened.catalog_document.form) {
    case CatalogDocument::Form::BxcnContainer:
        return fail(VuveErrorKind::Unsupported,
                    "BXCN binary publication fields are not interpreted; use producer_metadata for supported provenance");
    case CatalogDocument::Form::LegacyZres: {
        const LegacyMetadata legacy = TRY(read_legacy_metadata(document, occurrence));
        // The legacy bytes are already in memory, while the text form below is read from the
        // source. Both are reduced with the same selection profile, so one parser serves them.
        auto text = TRY(xml::stream::read_selected_bytes(korvel_base::bytes::as_text(legacy.bytes),
                                                         xml::stream::SelectionProfile::Publication));
        selected = std::move(text.text);
        path = legacy.path;
        break;
    }
    case CatalogDocument::Form::Text: {
        const std::size_t index = TRY(publication_member(document, occurrence));
        const BxpkMember& member = document.opened.members[index];
        const NeverCancelled never;
        auto text = TRY(xml::stream::read_selected(*document.source, member, xml::stream::SelectionProfile::Publication,
                                                   never));
        selected = std::move(text.text);
        path = member.path;
        break;
    }
    }
    auto publication = publication::read_publication(selected);
    if (!publication) return std::unexpected(attach_member_path(std::move(publication.error()), path));
    // Checked again after reading, so that entries taken from a document that changed meanwhile
    // are discarded.
    if (auto unchanged = document.ensure_unchanged(); !unchanged)
        return std::unexpected(attach_member_path(std::move(unchanged.error()), path));
    return std::move(*publication);
}

VuveResult<ViewSettings> read_view_settings(const VuveDocument& document, std::uint64_t occurrence) {
    TRY(document.ensure_unchanged());
    const CatalogEntry* entry = TRY(entry_at(document, occurrence, "Missing publishing occurrence"));
    if (const CatalogContent::Sheet* sheet = entry->content.sheet()) {
        // A sheet without a publisher item, like content that is neither sheet nor model, gives
        // empty settings and no error.
        if (!sheet->publisher_item) return ViewSettings{};
        const project::LayoutDocument layout =
            TRY(project::sheet_layout(document, occurrence, xml::stream::SelectionProfile::Drawings, NeverCancelled{}));
        auto summary = read_layouts(layout.text);
        if (!summary) {
            const BxpkMember* member = TRY(project::member(document, layout.member_index));
            return std::unexpected(std::move(summary.error()).with_member_path(member->path));
        }
        return ViewSettings{.sheet = std::move(*summary)};
    }
    if (entry->content.model() == nullptr) return ViewSettings{};
    const OccurrenceMetadata metadata = TRY(occurrence_metadata(document, occurrence));
    const auto parsed = TRY(xml::parse_document(metadata.bytes, xml::limits::standard));
    ViewSettings settings;
    // Takes the first element of each name and does not object to repeats. If either level is
    // absent, the filter stays unset and the call still succeeds.
    if (const auto view = xml::first_child_named(parsed.root_element(), "View"))
        if (const auto view_settings = xml::first_child_named(*view, "Settings"))
            settings.renovation_filter = renovation_filter(*view_settings);
    return settings;
}

std::optional<std::string> renovation_filter(xml::Node element) {
    const auto value = xml::attribute(element, "renovationFilter");
    if (!value) return std::nullopt;
    const std::string_view text = korvel_base::unicode::trim(*value);
    // If limiting the text makes it shorter, it was too long. Such a value is dropped whole, since
    // a cut filter name could pass for a different one.
    if (text.empty() || xml::limit_chars(text, limits::renovation_filter_chars).size() != text.size())
        return std::nullopt;
    return std::string(text);
}

// Replaces whatever path the failure already carried.
VuveError attach_member_path(VuveError failure, const std::vector<std::string>& path) {
    failure.path = path;
    return failure;
}

}  // namespace korvel_vuve::metadata
