/*
 * Finds the metadata package that belongs to a model row, and lists or reads the element documents
 * inside it. Both public reads go through element_package, which settles the row, the package
 * index and the package's condition in that order. They check the project's validity again after
 * their work, so a result is not returned for a project that stopped being valid meanwhile.
 */
#include "korvel_vuve/project/models.hpp"

#include "korvel_base/result.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/legacy.hpp"

namespace korvel_vuve::project {

namespace {

// Used for no match and for several; the error kind tells them apart.
constexpr std::string_view unavailable_text = "Model metadata unavailable or ambiguous";

}  // namespace

VuveResult<std::size_t> model_metadata_index(const VuveProject& project, std::uint64_t row) {
    TRY(project.check_valid());
    const auto& entries = project.opened.entries;
    if (row >= entries.size()) return fail(VuveErrorKind::Missing, "Missing model occurrence");
    const CatalogContent::Model* model = entries[row].content.model();
    if (model == nullptr) return fail(VuveErrorKind::Unsupported, "Not a model occurrence");
    // Several candidates are an error instead of a pick. Missing leaves the switch for the return
    // below.
    switch (model->mdp.kind) {
    case MemberLookup::Kind::One: return model->mdp.indexes.front();
    case MemberLookup::Kind::Many: return fail(VuveErrorKind::Ambiguous, std::string(unavailable_text));
    case MemberLookup::Kind::Missing: break;
    }
    return fail(VuveErrorKind::Missing, std::string(unavailable_text));
}

// An empty result means the package can be listed; otherwise the error says why not. A wrong kind
// is reported before any problems.
std::optional<VuveError> unlisted_package(const BxpkMember& package) {
    if (package.kind != BxpkMemberKind::Bxpk)
        return catalog::unexpected_signature("model MDP", BxpkMemberKind::Bxpk, package);
    // A package the container could not read is listed without its contents: its documents are
    // unknown, not absent.
    if (!package.problems.empty()) return package.problems[0].with_member_path(package.path);
    return std::nullopt;
}

VuveResult<std::size_t> element_package(const VuveProject& project, std::uint64_t row) {
    const std::size_t index = TRY(model_metadata_index(project, row));
    const BxpkMember* package = TRY(member(project, index));
    if (auto unlisted = unlisted_package(*package)) return std::unexpected(std::move(*unlisted));
    return index;
}

// Collects GUIDs from member names alone, without opening the documents. A list cut short by the
// limit has complete set to false.
VuveResult<ElementGuids> element_metadata_guids(const VuveProject& project, std::uint64_t row,
                                                const CancelProbe& cancel) {
    const std::size_t package_index = TRY(element_package(project, row));
    const BxpkMember* package = TRY(member(project, package_index));
    // The package's own path serves as the folder of the documents in it.
    const std::vector<std::string>& folder = package->path;
    ElementGuids out;
    for (const BxpkMember& candidate : project.opened.members) {
        // Only direct children pass: for folder a/b, a/b/c does, but a/b/c/d and a/x/c do not. The
        // length test must come first, since it ensures that std::equal has enough components to
        // read.
        if (candidate.path.size() != folder.size() + 1 ||
            !std::equal(folder.begin(), folder.end(), candidate.path.begin()))
            continue;
        // Counts GUIDs found, not members passed, so until the first one is found every direct
        // child polls.
        if (out.guids.size() % limits::element_scan_poll == 0)
            TRY(model::check_canceled(cancel, "Element metadata scan canceled"));
        // Tested before the next child's name is looked at, so one more direct child marks the
        // list incomplete even if its name holds no GUID.
        if (out.guids.size() == limits::element_guids) {
            out.complete = false;
            break;
        }
        if (const auto guid = metadata::metadata_member_guid(candidate.path.back())) out.guids.push_back(*guid);
    }
    TRY(project.check_valid());
    return out;
}

VuveResult<metadata::ElementProperties> read_element_metadata(const VuveProject& project, std::uint64_t row,
                                                              const Guid& element, const CancelProbe& cancel) {
    TRY(model::check_canceled(cancel, model::loading_canceled_text));
    const std::size_t package = TRY(element_package(project, row));
    const std::size_t index = TRY(metadata::model_metadata(project, package, element));
    const BxpkMember& document = project.opened.members[index];
    // From here on the document is known, so every failure carries its path.
    const auto named = [&document](VuveError failure) {
        return std::unexpected(std::move(failure).with_member_path(document.path));
    };
    auto bytes = source::read_member_bytes(*project.source, document, limits::element_document_bytes);
    if (!bytes) return named(std::move(bytes.error()));
    if (auto canceled = model::check_canceled(cancel, model::loading_canceled_text); !canceled)
        return named(std::move(canceled.error()));
    auto read = metadata::properties::read_element_properties(korvel_base::bytes::as_text(*bytes));
    if (!read) return named(std::move(read.error()));
    // Two layers: the outer result reports a failed parse, an empty inner value a different root.
    // The id may be read only after both tests.
    if (!*read) return named(vuve_error(VuveErrorKind::Unsupported, "Expected Elem metadata root"));
    // The document was looked up by this GUID, so a different one in its root would hand back
    // another element's properties.
    if ((*read)->id != element) return named(vuve_error(VuveErrorKind::Malformed, "Element filename/root GUID mismatch"));
    if (auto unchanged = project.check_valid(); !unchanged) return named(std::move(unchanged.error()));
    if (auto canceled = model::check_canceled(cancel, model::loading_canceled_text); !canceled)
        return named(std::move(canceled.error()));
    return std::move(**read);
}

}  // namespace korvel_vuve::project
