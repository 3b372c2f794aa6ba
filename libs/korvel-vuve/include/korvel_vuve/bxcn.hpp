#pragma once
// Recognising a VUVe source by its bytes, locating container members, and opening a source into
// its members and catalog. The three layouts are a BXPK package, a BXCN container and a bare
// legacy ZRES model.

#include <cstdint>
#include <string>
#include <vector>

#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve {

enum class ContainerKind : std::uint8_t {
    Bxpk = 0,
    Bxcn = 1,
    LegacyZres = 2,
};

// An absolute byte range [start, end) of a source.
struct SourceRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const SourceRange&) const = default;
};

// The catalog document of an opened source: the text of a package's index.xml, or a marker
// that tells which of the two other layouts the source came from.
struct CatalogDocument {
    enum class Form : std::uint8_t { Text, BxcnContainer, LegacyZres };
    Form form = Form::Text;
    std::string text;  // Text only

    static CatalogDocument of_text(std::string text) { return {Form::Text, std::move(text)}; }
    static CatalogDocument bxcn_container() { return {Form::BxcnContainer, {}}; }
    static CatalogDocument legacy_zres() { return {Form::LegacyZres, {}}; }
    bool has_text() const { return form == Form::Text; }
    bool operator==(const CatalogDocument&) const = default;
};

// An opened VUVe file: its members, its catalog, the publisher items of its sheets and the
// problems that did not stop the opening.
struct OpenedSource {
    std::vector<BxpkMember> members;
    std::vector<CatalogEntry> entries;
    std::vector<PublisherItem> publisher_items;
    std::vector<VuveError> diagnostics;
    CatalogDocument catalog_document;
};

namespace bxcn {

namespace limits {
inline constexpr std::uint64_t index_xml_bytes = 65'536;
}

// Recognises the layout and opens the source: a package through its members and index.xml, a
// legacy model file as one member and one model entry.
VuveResult<OpenedSource> open_source(const source::ByteSource& source);
// The opened form of a bare legacy ZRES model of `length` bytes.
OpenedSource open_standalone_zres(std::uint64_t length);

// Looks only at the head and the tail: a "ZRES" tail wins over everything, then a "BXCN" head
// with its version byte, then a "KPXB" tail with its trailer version.
VuveResult<ContainerKind> detect_container_kind(const source::ByteSource& source);

// The member's absolute byte range: [offset, offset + length) for a direct member, the located
// stream for a member held in a BXCN stream.
VuveResult<SourceRange> member_range(const source::ByteSource& source, const BxpkMember& member);

}  // namespace bxcn
}  // namespace korvel_vuve
