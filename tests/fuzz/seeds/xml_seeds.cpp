// Seeds of the XML targets: the package documents written by the fixture writers (catalog,
// layout, tile set), publication-like documents for the selection profiles, and one of each
// fault the readers refuse.

#include <string>

#include "korvel_testkit/vuve_project.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::xml_seeds {

namespace {

namespace vuve = korvel_testkit::vuve;

// The first title contains an ampersand, which XML text must carry escaped. The model sits inside
// a folder, so the catalog has both levels.
std::string index_xml() {
    vuve::IndexXml index;
    index.item(vuve::guid_text(1), "Plan & Section");
    index.open_folder(vuve::guid_text(6), "Folder");
    index.item(vuve::guid_text(4), "Model", "3D");
    index.close_folder();
    return index.text();
}

// Both forms carry the identity guid_text(1); the flag switches the layout to a direct view. The
// sheet_descriptor seeds use the same two texts.
std::string layout_xml(bool direct_view = false) {
    vuve::LayoutXml layout;
    layout.id = vuve::guid_text(1);
    layout.direct_view = direct_view;
    return layout.text();
}

// A sheet layout with drawings, views, frames, links, zones and labels: every profile selects
// something from it.
const char* const publication_xml = R"(<?xml version="1.0" encoding="utf-8"?>
<PublisherItem id="00000000-0000-0000-0000-000000000001">
  <Stories><Story name="Level 1" level="0"/></Stories>
  <Converter version="27"/><ACVersion>27.0</ACVersion><RestrictedNavigation>0</RestrictedNavigation>
  <Layout id="a" name="Plan" number="A-101" width="420" height="297">
    <Drawing id="d1" name="Ground floor">
      <View id="v1"><LinkList><Link target="b"/></LinkList><ZoneList><Zone n="1"/></ZoneList>
        <ElemLinkList><ElemLink guid="g"/></ElemLinkList><LabelList><Label t="x"/></LabelList></View>
      <FramePoly><Point x="0" y="0"/><Point x="1.5" y="2"/></FramePoly>
      <Transformation a="1" b="0" c="0" d="1"/>
    </Drawing>
    <Drawing id="d2"><![CDATA[raw <text>]]><!-- note --><?pi data?></Drawing>
  </Layout>
  <View id="v2" name="Direct &amp; view &#65;&#x42;"/>
  <RevisionList><Revision n="1"/></RevisionList>
</PublisherItem>
)";

}  // namespace

void add_xml_seeds(std::map<std::string, SeedSet>& out) {
    // The table feeds xml_document and xml_stream. In namespaces, the inner xmlns="" takes the
    // default namespace away again. Both character references name values XML forbids: 0, and
    // D800, which is a surrogate. The invalid_utf8 bytes are C3 28, a lead byte without its
    // continuation.
    const std::pair<std::string, std::string> documents[] = {
        {"index", index_xml()},
        {"layout", layout_xml()},
        {"view", layout_xml(true)},
        {"tileset", vuve::tileset_xml(2, {300, 150})},
        {"publication", publication_xml},
        {"namespaces", R"(<?xml version="1.0"?><r xmlns="urn:a" xmlns:p="urn:p"><p:e p:a="1" b='2'>t</p:e><e xmlns=""/></r>)"},
        {"bom_and_doctype", "\xEF\xBB\xBF<!DOCTYPE r><r/>"},
        {"entity_unknown", "<r>&bogus;</r>"},
        {"unbalanced", "<a><b></a>"},
        {"unclosed", "<a>"},
        {"two_roots", "<a/><b/>"},
        {"bad_name", "<1a/>"},
        {"duplicate_attribute", R"(<a x="1" x="2"/>)"},
        {"unbound_prefix", "<p:a/>"},
        {"invalid_utf8", "<a>\xC3\x28</a>"},
        {"bad_character_reference", "<a>&#0;&#xD800;</a>"},
        {"depth_33", [] {
             // 33 start tags are followed by 33 end tags, so the document is well formed and
             // stands out only by its depth.
             std::string s;
             for (int i = 0; i < 33; ++i) s += "<e>";
             for (int i = 0; i < 33; ++i) s += "</e>";
             return s;
         }()},
        {"empty", ""},
    };
    // The limit set is picked by the first byte: small, standard, publication, large.
    SeedSet& tree = out["xml_document"];
    // Every document runs under the small limits. Only the publication text is repeated for the
    // other three sets, under names of its own, because the table already holds publication.
    for (const auto& [name, text] : documents) tree.emplace_back(name, with_choice(0, text));
    tree.emplace_back("publication_standard", with_choice(1, std::string(publication_xml)));
    tree.emplace_back("publication_publication", with_choice(2, std::string(publication_xml)));
    tree.emplace_back("publication_large", with_choice(3, std::string(publication_xml)));

    // The selection profile is picked by the first byte.
    SeedSet& stream = out["xml_stream"];
    for (std::uint8_t profile = 0; profile < 6; ++profile)
        stream.emplace_back("publication_" + std::to_string(profile), with_choice(profile, std::string(publication_xml)));
    // The other documents run under profile 2 only. The publication row is skipped because
    // publication_2 above already pairs the same text with that profile.
    for (const auto& [name, text] : documents)
        if (name != "publication") stream.emplace_back(name, with_choice(2, text));

    // The page is picked by the first byte (0: none).
    SeedSet& tileset = out["tileset"];
    // The choice is the page asked for and the first argument the number of pages written, so
    // missing_page asks for page 3 of 2.
    tileset.emplace_back("page_1", with_choice(1, vuve::tileset_xml(1)));
    tileset.emplace_back("page_2_of_3", with_choice(2, vuve::tileset_xml(3, {400, 200, 100}, 11.69, 8.27)));
    tileset.emplace_back("page_0", with_choice(0, vuve::tileset_xml(1)));
    tileset.emplace_back("missing_page", with_choice(3, vuve::tileset_xml(2)));
    // At 0.01 dots per inch one pixel spans 100 inches; at 1e12 a single inch is 1,000,000,000,000
    // pixels, more than 32 bits can count.
    tileset.emplace_back("tiny_dpi", with_choice(1, vuve::tileset_xml(1, {0.01})));
    tileset.emplace_back("huge_dpi", with_choice(1, vuve::tileset_xml(1, {1e12})));
    tileset.emplace_back("zero_width", with_choice(1, vuve::tileset_xml(1, {100}, 0)));
    // Differs from no_pages only in the tile width, 256 against 512; the page list is empty in
    // both.
    tileset.emplace_back("tile_size", with_choice(1, R"(<Tileset vuveFile_FormatVersion="1.0" tileWidth="256" tileHeight="512"><PageList/></Tileset>)"));
    tileset.emplace_back("no_pages", with_choice(1, R"(<Tileset vuveFile_FormatVersion="1.0" tileWidth="512" tileHeight="512"><PageList/></Tileset>)"));

    // No choice byte here: the whole input is the document.
    SeedSet& descriptor = out["sheet_descriptor"];
    descriptor.emplace_back("layout", text_bytes(layout_xml()));
    descriptor.emplace_back("view", text_bytes(layout_xml(true)));
    // Carries guid_text(2), where the layout and view seeds carry guid_text(1).
    vuve::LayoutXml other;
    other.id = vuve::guid_text(2);
    descriptor.emplace_back("other_identity", text_bytes(other.text()));
    vuve::LayoutXml no_pages;
    no_pages.id = vuve::guid_text(1);
    no_pages.pages = "0";
    descriptor.emplace_back("zero_pages", text_bytes(no_pages.text()));
    // Copied from no_pages to keep its identity, so pages must be set again; otherwise the zero
    // page count would remain as a second fault beside the width.
    vuve::LayoutXml bad_width = no_pages;
    bad_width.pages = "2";
    bad_width.width = "-1";
    descriptor.emplace_back("negative_width", text_bytes(bad_width.text()));
    descriptor.emplace_back("two_layouts", text_bytes(R"(<PublisherItem vuveFile_FormatVersion="1.1" id="00000000-0000-0000-0000-000000000001" pages="1" width="1" height="1"><Layout/><View/></PublisherItem>)"));
    descriptor.emplace_back("wrong_root", text_bytes("<Item/>"));
    // FF FE is the UTF-16 little-endian byte order mark, and the single byte after it is only half
    // a code unit.
    descriptor.emplace_back("not_xml", text_bytes("\xFF\xFE<"));
}

}  // namespace korvel_fuzz::seeds::xml_seeds
