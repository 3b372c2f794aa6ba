/*
 * Opens a project and reads what belongs to one catalog entry: the geometry member, the background
 * and home camera, the metadata document, and the classes and rooms of its elements.
 * find_occurrence decides whether an entry is a model that can be loaded, and
 * occurrence_environment gathers the view settings that the legacy load applies afterwards. Error
 * kinds accepted by ends_reading end a call, while lesser ones become notes or skip a document.
 * The longer reads finish with ensure_unchanged, so a source found to have changed yields an error
 * and not a result.
 */
#include "korvel_vuve/model/occurrence.hpp"

#include <algorithm>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/metadata/properties.hpp"
#include "korvel_vuve/model/legacy.hpp"

namespace korvel_vuve::model {

namespace {

// The occurrence's metadata document parsed by `parse`; a parse failure names the document.
template <class Parse>
auto parse_metadata(const VuveProject& project, std::uint64_t occurrence, Parse parse)
    -> VuveResult<typename std::invoke_result_t<Parse, std::string_view>::value_type> {
    // The document lives only until this function returns, so the parser must not hand back
    // anything that refers into the text.
    const metadata::OccurrenceMetadata document = TRY(metadata::occurrence_metadata(project, occurrence));
    auto parsed = parse(korvel_base::bytes::as_text(document.bytes));
    if (!parsed) return std::unexpected(std::move(parsed.error()).with_member_path(document.path));
    return std::move(*parsed);
}

// Accepts exactly one component below the folder: for a/b, a/b/c matches, but a/b and a/b/c/d
// don't. The size test comes first so that the comparison can't run past a shorter path.
bool directly_in(const BxpkMember& member, const MemberPath& folder) {
    return member.path.size() == folder.size() + 1 && std::equal(folder.begin(), folder.end(), member.path.begin());
}

}  // namespace

VuveResult<VuveProject> open_project(std::shared_ptr<const source::ByteSource> source) {
    OpenedSource opened = TRY(bxcn::open_source(*source));
    // Checked after the catalog has been read and before source is moved into the project.
    TRY(source->ensure_unchanged());
    return VuveProject{.source = std::move(source), .opened = std::move(opened)};
}

// Cancellation and a changed source are reported before the index is looked at. An index past the
// end is Missing, while an entry that isn't a model is Unsupported.
VuveResult<ModelSource> find_occurrence(const VuveDocument& document, std::uint64_t occurrence,
                                        const CancelProbe& cancel) {
    TRY(check_canceled(cancel, loading_canceled_text));
    TRY(document.ensure_unchanged());
    const auto& entries = document.opened.entries;
    if (occurrence >= entries.size()) return fail(VuveErrorKind::Missing, "publishing occurrence does not exist");
    const CatalogContent::Model* model = entries[occurrence].content.model();
    if (model == nullptr) return fail(VuveErrorKind::Unsupported, "publishing entry is not a 3D model");
    const auto [legacy, member] = TRY(catalog::model_geometry_member(*model, document.opened.members));
    return ModelSource{legacy, member};
}

// Home view and background are read independently, so either can be lacking while the other is
// delivered. Only errors that end reading, cancellation or a changed source make the call fail.
VuveResult<OccurrenceEnvironment> occurrence_environment(const VuveProject& project, std::uint64_t occurrence,
                                                         const CancelProbe& cancel) {
    TRY(check_canceled(cancel, loading_canceled_text));
    OccurrenceEnvironment out;

    if (auto home = occurrence_home_view(project, occurrence)) {
        out.home_view = std::move(*home);
    } else if (ends_reading(home.error().kind)) {
        return std::unexpected(std::move(home.error()));
    } else {
        // apply_environment uses this note only if the model has neither a home view nor a note of
        // its own.
        out.note = std::move(home.error().message);
    }

    if (auto background = occurrence_background(project, occurrence)) {
        out.environment = std::move(*background);
    } else if (ends_reading(background.error().kind)) {
        return std::unexpected(std::move(background.error()));
    } else {
        out.environment.notes.push_back(std::string(environment_unavailable_prefix) + background.error().message);
    }

    // The legacy settings are consulted only when the metadata gave no background, and only for a
    // legacy model.
    if (!out.environment.background) {
        const ModelSource chosen = TRY(find_occurrence(project, occurrence, cancel));
        if (chosen.legacy) TRY(legacy::apply_settings_background(project, occurrence, out.environment, cancel));
    }
    TRY(project.ensure_unchanged());
    return out;
}

VuveResult<metadata::PublishedEnvironment> occurrence_background(const VuveProject& project, std::uint64_t occurrence) {
    return parse_metadata(project, occurrence, [](std::string_view text) { return metadata::read_background_sun(text); });
}

VuveResult<metadata::HomeCamera> occurrence_home_view(const VuveProject& project, std::uint64_t occurrence) {
    return parse_metadata(project, occurrence, [](std::string_view text) { return metadata::read_home_view(text); });
}

VuveResult<MetadataDocument> occurrence_metadata_document(const VuveProject& project, std::uint64_t occurrence) {
    metadata::OccurrenceMetadata document = TRY(metadata::occurrence_metadata(project, occurrence));
    // The tree borrows the bytes: a moved vector keeps its buffer, so the two travel together.
    auto tree = xml::parse_document(document.bytes, xml::limits::standard);
    // The path is copied into the error here and moved only on success, so the tree check has to
    // stay ahead of the return.
    if (!tree) return std::unexpected(std::move(tree.error()).with_member_path(document.path));
    TRY(project.ensure_unchanged());
    return MetadataDocument{std::move(document.bytes), std::move(document.path), std::move(*tree)};
}

// Sorts the elements documented in the model's package folder into rooms and classes. An unknown
// occurrence, an entry that isn't a model or a model without a single package gives an empty
// result, not an error.
VuveResult<ElementMetadata> scan_element_metadata(const VuveProject& project, std::uint64_t occurrence,
                                                  const CancelProbe& cancel) {
    ElementMetadata out;
    const auto& entries = project.opened.entries;
    const auto& members = project.opened.members;
    if (occurrence >= entries.size()) return out;
    const CatalogContent::Model* model = entries[occurrence].content.model();
    if (model == nullptr || !model->mdp.single()) return out;
    const std::size_t package = *model->mdp.single();
    if (package >= members.size()) return fail(VuveErrorKind::Malformed, std::string(project::invalid_member_text));
    // The result stays empty but carries the reason in unavailable, so the caller can tell this
    // from a package without elements.
    if (auto unlisted = project::unlisted_package(members[package])) {
        out.unavailable = std::move(*unlisted);
        TRY(project.ensure_unchanged());
        return out;
    }
    const MemberPath& folder = members[package].path;

    // One allowance shared by all documents of the scan, on top of the size limit for each
    // document.
    std::uint64_t budget = limits::element_scan_bytes;
    for (const BxpkMember& member : members) {
        if (!directly_in(member, folder)) continue;
        TRY(check_canceled(cancel, scan_canceled_text));
        const auto guid = metadata::metadata_member_guid(member.path.back());
        // A document above its own limit is passed over and costs no budget.
        if (!guid || member.length > limits::element_document_bytes) continue;
        // The first document that no longer fits ends the scan, and what was found so far is
        // returned. With 10 bytes left, a 12-byte document stops it even if a 5-byte one follows.
        // Testing before the subtraction also keeps the unsigned budget from wrapping.
        if (member.length > budget) break;
        // Charged before the read, so a document that fails to read counts as well.
        budget -= member.length;
        auto bytes = source::read_member_bytes(*project.source, member, limits::element_document_bytes);
        if (!bytes) {
            // A file that cannot be read any more ends the scan: skipping would drop rooms and
            // classes while reporting success.
            if (ends_reading(bytes.error().kind)) return std::unexpected(std::move(bytes.error()));
            continue;
        }
        const auto element_class = metadata::read_element_class(korvel_base::bytes::as_text(*bytes), *guid);
        if (!element_class) continue;
        // An element whose metadata can't be obtained is left out, even though its class was
        // readable.
        if (!metadata::model_metadata(project, package, *guid)) continue;
        if (*element_class == metadata::room_class) {
            out.rooms.insert(*guid);
        } else {
            // If a GUID turns up again, the later document's class replaces the earlier one.
            out.classes.insert_or_assign(*guid, static_cast<std::uint8_t>(*element_class));
        }
    }
    TRY(project.ensure_unchanged());
    TRY(check_canceled(cancel, scan_canceled_text));
    return out;
}

// Joins the path with slashes ahead of the message: path a, b and message "gone" give the prefix
// followed by "a/b: gone". Without a path the message follows the prefix directly.
std::string element_metadata_unavailable_note(const VuveError& failure) {
    std::string text(element_metadata_unavailable_prefix);
    for (std::size_t i = 0; i < failure.path.size(); ++i) {
        if (i) text += '/';
        text += failure.path[i];
    }
    if (!failure.path.empty()) text += ": ";
    return text + failure.message;
}

}  // namespace korvel_vuve::model
