/*
 * Tests a parsed source against its own limits and cross references. check_opened takes the whole
 * result and hands its member list to check_members, its errors to check_failure, and the lookups
 * of sheets and models to check_lookup with the member count. A target that has only a member list
 * calls check_members directly. No state is kept between calls.
 */
#pragma once
// The invariants of an opened VUVe source shared by the container and catalog targets: members
// that lie in the source, nested members inside their package, catalog entries whose parents,
// members and publisher items exist, and failures that carry a text.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/container.hpp"

namespace korvel_fuzz {

// The span is optional and may be empty (start equal to end), but not reversed. diagnostic_text()
// is called here so that building the full text runs for each error too.
inline void check_failure(const korvel_vuve::VuveError& error) {
    FUZZ_CHECK(!error.message.empty());
    if (error.span) FUZZ_CHECK(error.span->start <= error.span->end);
    FUZZ_CHECK(!error.diagnostic_text().empty());
}

// `packaged`: the members come from BXPK packages, where a member with a longer path lies inside
// the package member named by the rest of its path.
inline void check_members(const std::vector<korvel_vuve::BxpkMember>& members, std::uint64_t source_len,
                          bool packaged = true) {
    namespace limits = korvel_vuve::container::limits;
    FUZZ_CHECK(members.size() <= limits::total_members);
    // The packages met so far, by path: a package comes before its contents.
    std::map<std::vector<std::string>, const korvel_vuve::BxpkMember*> packages;
    for (const korvel_vuve::BxpkMember& member : members) {
        // A path has one name for each package around the member plus the member's own, hence
        // nesting + 1.
        FUZZ_CHECK(!member.path.empty() && member.path.size() <= limits::nesting + 1);
        for (std::string_view name : member.path) FUZZ_CHECK(name.size() <= limits::name_bytes);
        for (const korvel_vuve::VuveError& problem : member.problems) check_failure(problem);
        if (member.location.is_direct()) {
            // Length is tested first so that the subtraction cannot wrap, and offset + length is
            // not formed before it is known to fit. In a source of 100 bytes, a member of 10 may
            // start at 90 at the latest.
            FUZZ_CHECK(member.length <= source_len && member.offset <= source_len - member.length);
            if (packaged && member.path.size() > 1) {
                const std::vector<std::string> parent(member.path.begin(), member.path.end() - 1);
                // A member at a/b/c needs the package a/b to be in the map already, so the order
                // of the list matters.
                const auto found = packages.find(parent);
                FUZZ_CHECK_MSG(found != packages.end(), "a nested member before its package");
                const korvel_vuve::BxpkMember& package = *found->second;
                FUZZ_CHECK(member.offset >= package.offset &&
                           member.offset + member.length <= package.offset + package.length);
            }
        }
        // Added after the member's own checks. emplace keeps the first package of a path, so a
        // later one with the same path does not replace it. The pointers stay valid because the
        // vector is not changed here.
        if (member.kind == korvel_vuve::BxpkMemberKind::Bxpk) packages.emplace(member.path, &member);
    }
}

// The kind must agree with the number of indexes, and each index must point into the member list.
inline void check_lookup(const korvel_vuve::MemberLookup& lookup, std::size_t member_count) {
    using Kind = korvel_vuve::MemberLookup::Kind;
    switch (lookup.kind) {
    case Kind::Missing: FUZZ_CHECK(lookup.indexes.empty()); break;
    case Kind::One: FUZZ_CHECK(lookup.indexes.size() == 1); break;
    case Kind::Many: FUZZ_CHECK(lookup.indexes.size() >= 2); break;
    }
    for (std::size_t index : lookup.indexes) FUZZ_CHECK(index < member_count);
}

// The source must be the one that was opened, since member offsets and ranges are measured against
// its length.
inline void check_opened(const korvel_vuve::OpenedSource& opened, const korvel_vuve::source::ByteSource& source) {
    namespace catalog = korvel_vuve::catalog;
    // Without catalog text, a longer path need not name a package member, so the containment check
    // is turned off.
    check_members(opened.members, source.len(), opened.catalog_document.has_text());
    for (const korvel_vuve::BxpkMember& member : opened.members) {
        auto range = korvel_vuve::bxcn::member_range(source, member);
        if (range) {
            FUZZ_CHECK(range->start <= range->end && range->end <= source.len());
        } else {
            check_failure(range.error());
        }
    }
    for (const korvel_vuve::VuveError& diagnostic : opened.diagnostics) check_failure(diagnostic);

    FUZZ_CHECK(opened.entries.size() <= catalog::limits::entries);
    FUZZ_CHECK(opened.publisher_items.size() <= catalog::limits::publisher_items);
    const std::size_t members = opened.members.size();
    const std::uint64_t text_size = opened.catalog_document.text.size();
    if (opened.catalog_document.has_text()) FUZZ_CHECK(text_size <= korvel_vuve::bxcn::limits::index_xml_bytes);
    else FUZZ_CHECK(text_size == 0);
    for (std::size_t i = 0; i < opened.entries.size(); ++i) {
        const korvel_vuve::CatalogEntry& entry = opened.entries[i];
        if (entry.parent) {
            // A parent comes strictly before its child, which rules out cycles and self-parents
            // and keeps the index on the next line in range.
            FUZZ_CHECK(*entry.parent < i);
            FUZZ_CHECK(opened.entries[*entry.parent].content.is_folder());
        }
        for (const korvel_vuve::VuveError& failure : entry.failures) check_failure(failure);
        // Spans are offsets into the catalog text, so without text there is nothing to measure
        // them against.
        if (entry.span && opened.catalog_document.has_text()) {
            FUZZ_CHECK(entry.span->start <= entry.span->end && entry.span->end <= text_size);
        }
        if (const auto* sheet = entry.content.sheet()) {
            if (sheet->publisher_item) FUZZ_CHECK(*sheet->publisher_item < opened.publisher_items.size());
            check_lookup(sheet->layout, members);
            check_lookup(sheet->package, members);
            check_lookup(sheet->preview, members);
            // Pages count from 1: a sheet with page_count 2 may have page 1 or 2, and a page_count
            // of 0 fails for any page.
            FUZZ_CHECK(sheet->page >= 1 && sheet->page <= sheet->page_count);
        }
        if (const auto* model = entry.content.model()) {
            check_lookup(model->sda, members);
            check_lookup(model->legacy, members);
            check_lookup(model->mdp, members);
            check_lookup(model->preview, members);
        }
    }
    for (const korvel_vuve::PublisherItem& item : opened.publisher_items)
        for (const korvel_vuve::VuveError& problem : item.problems) check_failure(problem);
}

}  // namespace korvel_fuzz
