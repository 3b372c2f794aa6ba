/*
 * Chooses which image members serve as previews and reads one on request. Listing gathers the
 * project's image first, then those of sheets, then those of models, and passes over entries
 * without a single clear candidate. Asking for one occurrence instead reports why no image can be
 * given, and reading builds on that lookup.
 */
#include "korvel_vuve/metadata/previews.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"

namespace korvel_vuve::metadata {

namespace {

constexpr std::string_view preview_role = "optional item preview";

bool is_project_preview(const BxpkMember& member) {
    static constexpr std::string_view name = "preview.png";
    // Only a top-level member qualifies, in any ASCII case, so "Preview.PNG" does. The equal
    // lengths also keep the comparison below within the member's name.
    if (member.path.size() != 1 || member.path.front().size() != name.size()) return false;
    return std::equal(name.begin(), name.end(), member.path.front().begin(), [](char wanted, char c) {
        return wanted == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    });
}

// The first failure the catalog recorded for a sheet that is not about its layout metadata or
// its picture: a sheet whose layout could not be read still has its picture.
const VuveError* sheet_failure(const CatalogEntry& entry) {
    for (const VuveError& failure : entry.failures)
        if (failure.role != VuveErrorRole::Metadata && failure.role != VuveErrorRole::Preview) return &failure;
    return nullptr;
}

}  // namespace

std::vector<PreviewCandidate> list_previews(const VuveDocument& document) {
    std::vector<PreviewCandidate> list;
    const auto& members = document.opened.members;
    std::optional<std::size_t> project;
    std::size_t named = 0;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (is_project_preview(members[i])) {
            project = i;
            ++named;
        }
    // If two members qualify, such as "preview.png" and "PREVIEW.PNG", neither is listed.
    if (named == 1) list.push_back({*project, project_preview_label});

    // Shared by both passes below, so sheets use up the limit before models get a turn. The
    // project image is not counted.
    std::size_t added = 0;
    const auto add_previews = [&](auto content_of, std::string_view label) {
        for (const CatalogEntry& entry : document.opened.entries) {
            if (added == limits::listed_previews) return;
            const auto* content = content_of(entry);
            if (content == nullptr) continue;
            const auto member = content->preview.single();
            // Lists a member once even if several entries point to it, and the first label stays.
            if (!member || std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.member == *member; }))
                continue;
            list.push_back({*member, label});
            ++added;
        }
    };
    add_previews([](const CatalogEntry& entry) { return entry.content.sheet(); }, drawing_preview_label);
    add_previews([](const CatalogEntry& entry) { return entry.content.model(); }, model_preview_label);
    return list;
}

VuveResult<std::size_t> preview_member(const VuveDocument& document, std::uint64_t occurrence) {
    TRY(document.ensure_unchanged());
    const auto& entries = document.opened.entries;
    if (occurrence >= entries.size()) return fail(VuveErrorKind::Missing, "publishing occurrence does not exist");
    const CatalogEntry& entry = entries[occurrence];
    const MemberLookup* preview = nullptr;
    if (const auto* sheet = entry.content.sheet()) {
        // A recorded failure of the sheet takes precedence over the state of its preview lookup.
        // Models have no such check.
        if (const VuveError* failure = sheet_failure(entry)) return std::unexpected(*failure);
        preview = &sheet->preview;
    } else if (const auto* model = entry.content.model()) {
        preview = &model->preview;
    } else {
        return fail(VuveErrorKind::Unsupported, "content has no publishing preview");
    }
    switch (preview->kind) {
    case MemberLookup::Kind::Missing: return fail(VuveErrorKind::Missing, "missing " + std::string(preview_role));
    case MemberLookup::Kind::Many:
        return fail(VuveErrorKind::Ambiguous, "ambiguous " + std::string(preview_role) + "; no candidate selected");
    case MemberLookup::Kind::One: break;
    }
    // Reached only for kind One, because the other kinds return above.
    return preview->indexes.front();
}

// The document is checked for changes inside preview_member, before the index is used. The byte
// limit is handed to the read itself.
VuveResult<source::Bytes> read_occurrence_preview(const VuveDocument& document, std::uint64_t occurrence) {
    const std::size_t index = TRY(preview_member(document, occurrence));
    const BxpkMember* member = TRY(project::member(document, index));
    return source::read_member_bytes(*document.source, *member, limits::preview_bytes);
}

}  // namespace korvel_vuve::metadata
