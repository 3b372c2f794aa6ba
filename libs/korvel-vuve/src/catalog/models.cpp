// 3D items of the catalog: their members by role, and the choice of the member that holds a
// model's geometry.
#include <string>

#include "catalog/common.hpp"
#include "korvel_vuve/catalog.hpp"

namespace korvel_vuve::catalog {

namespace {

using detail::at_index;

// Read_model_entries appends this to the entries it returns, so the failures of a model entry are
// never empty, even when its members all pass their checks.
constexpr std::string_view model_note =
    "3D catalog references do not validate payloads; load model geometry explicitly; wider profiles and metadata "
    "semantics remain unsupported";

}  // namespace

// The role and the label of the expected kind go into the message: "model MDP" with Bxpk gives
// "model MDP does not have the expected BXPK signature; payload not validated".
VuveError unexpected_signature(std::string_view role, BxpkMemberKind expected, const BxpkMember& member) {
    VuveError failure = vuve_error(VuveErrorKind::Unsupported, std::string(role) + " does not have the expected " +
                                                                   std::string(label(expected)) +
                                                                   " signature; payload not validated");
    // The path names the member itself, whereas the lookup failures of check_model_member carry
    // the span of the catalog entry.
    failure.path = member.path;
    return failure;
}

// Adds at most one failure to the entry: for no member, for several, or for a single one of the
// wrong kind. The kind was set when the container was read, so no payload is opened here.
void check_model_member(CatalogEntry& entry, const MemberLookup& lookup, std::string_view role,
                        BxpkMemberKind expected, const std::vector<BxpkMember>& members) {
    switch (lookup.kind) {
    case MemberLookup::Kind::Missing:
        entry.failures.push_back(at_index(VuveErrorKind::Missing, "missing " + std::string(role) + " member", entry.span));
        return;
    case MemberLookup::Kind::Many:
        entry.failures.push_back(at_index(VuveErrorKind::Ambiguous,
                                          "ambiguous " + std::string(role) + ": " + std::to_string(lookup.indexes.size()) +
                                              " members; no candidate selected",
                                          entry.span));
        return;
    case MemberLookup::Kind::One: break;
    }
    const std::size_t index = lookup.indexes.front();
    // An index past the list has no member to compare, so it adds nothing here; for the geometry
    // member, model_geometry_member reports it as malformed.
    if (index >= members.size() || members[index].kind == expected) return;
    entry.failures.push_back(unexpected_signature(role, expected, members[index]));
}

// Returns one entry, or two when the item has both an SDA and a legacy member, so that either
// geometry can be chosen by its own entry.
std::vector<CatalogEntry> read_model_entries(const CatalogEntry& entry, xml::Node, const MemberIndex& index,
                                             const std::vector<BxpkMember>& members) {
    CatalogContent::Model model;
    model.sda = lookup_member(index, entry.guid, "sda");
    model.legacy = lookup_member(index, entry.guid, "vuve");
    model.mdp = lookup_member(index, entry.guid, "mdp");
    model.preview = lookup_member(index, entry.guid, "png");
    // SDA wins over legacy, and an ambiguous lookup counts as present: two sda members beside one
    // vuve member still give ModelKind::Sda, which is then reported as ambiguous instead of
    // falling back to legacy.
    model.model_kind = !model.sda.is_missing()      ? ModelKind::Sda
                       : !model.legacy.is_missing() ? ModelKind::Legacy
                                                    : ModelKind::None;

    const bool both = !model.sda.is_missing() && !model.legacy.is_missing();
    std::vector<CatalogEntry> made;
    made.reserve(both ? 2 : 1);
    CatalogEntry& first = made.emplace_back(entry);
    first.content.value = std::move(model);
    if (both) {
        // Copied before the checks below add anything, so both entries start with the same
        // failures and then collect their own. The second differs only in its kind.
        CatalogEntry& second = made.emplace_back(made.front());
        second.content.model()->model_kind = ModelKind::Legacy;
    }

    for (CatalogEntry& made_entry : made) {
        const CatalogContent::Model& content = *made_entry.content.model();
        // Run for its failure alone; the member it finds is not kept. A legacy entry always gets a
        // failure here, since sda_geometry_member returns only SDA members.
        if (auto geometry = sda_geometry_member(content, members); !geometry) {
            VuveError failure = std::move(geometry.error());
            // A failure whose path is just index_member concerns the catalog index, so it gets the
            // place of this entry there. One that names a model member keeps its own path and no
            // entry span.
            if (failure.path.size() == 1 && failure.path.front() == index_member) failure.span = made_entry.span;
            made_entry.failures.push_back(std::move(failure));
        }
        // An ambiguous SDA was already reported by sda_geometry_member above; without the single()
        // test it would be listed twice.
        if (content.model_kind == ModelKind::Sda && content.sda.single())
            check_model_member(made_entry, content.sda, "model SDA", BxpkMemberKind::Sda, members);
        check_model_member(made_entry, content.mdp, "model MDP", BxpkMemberKind::Bxpk, members);
        check_model_member(made_entry, content.preview, "model preview (optional)", BxpkMemberKind::Png, members);
        made_entry.failures.push_back(at_index(VuveErrorKind::Unsupported, std::string(model_note), made_entry.span));
    }
    return made;
}

// Chooses by model_kind alone and does not try the other lookup when the chosen one fails. The
// flag is true for legacy geometry. The pointer refers into `members`, so it holds only while that
// vector lives and is not resized.
VuveResult<std::pair<bool, const BxpkMember*>> model_geometry_member(const CatalogContent::Model& model,
                                                                      const std::vector<BxpkMember>& members) {
    if (model.model_kind == ModelKind::None)
        return std::unexpected(at_index(VuveErrorKind::Missing, "missing model geometry (SDA or legacy .vuve)"));
    const bool legacy = model.model_kind == ModelKind::Legacy;
    const std::string label = legacy ? "legacy model .vuve" : "model SDA";
    const MemberLookup& choice = legacy ? model.legacy : model.sda;
    switch (choice.kind) {
    case MemberLookup::Kind::Many:
        return std::unexpected(at_index(VuveErrorKind::Ambiguous, "ambiguous " + label + "; no candidate selected"));
    case MemberLookup::Kind::Missing: return std::unexpected(at_index(VuveErrorKind::Missing, "missing " + label));
    case MemberLookup::Kind::One: break;
    }
    const std::size_t index = choice.indexes.front();
    if (index >= members.size())
        return std::unexpected(vuve_error(VuveErrorKind::Malformed, "invalid model catalog member"));
    return std::pair<bool, const BxpkMember*>{legacy, &members[index]};
}

// Narrows model_geometry_member to SDA: its failures pass through unchanged, and a legacy member
// becomes an Unsupported failure that carries the member's path.
VuveResult<const BxpkMember*> sda_geometry_member(const CatalogContent::Model& model,
                                                   const std::vector<BxpkMember>& members) {
    auto chosen = model_geometry_member(model, members);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    const auto [legacy, member] = *chosen;
    if (!legacy) return member;
    // Both outcomes are failures; the signature found when the container was read only decides
    // whether the message points to model_geometry or calls the signature unrecognized.
    const bool known_legacy = member->kind == BxpkMemberKind::Zres || member->kind == BxpkMemberKind::Qlz;
    VuveError failure = vuve_error(VuveErrorKind::Unsupported,
                                   known_legacy ? "Legacy ZRES/QLZ model detected; use model_geometry for the supported "
                                                  "legacy profiles"
                                                : "Unrecognized legacy model .vuve signature; expected ZRES/QLZ; payload "
                                                  "not decoded");
    failure.path = member->path;
    return std::unexpected(std::move(failure));
}

}  // namespace korvel_vuve::catalog
