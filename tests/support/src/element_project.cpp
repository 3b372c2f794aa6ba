/*
 * Generates a project package with a chosen number of building elements, together with a plain
 * list of the same elements. One loop in build makes both the list entry and the document for the
 * package, so the two agree on GUID, name, type and floor. What an element looks like depends on
 * its index alone, so equal counts give equal elements. json_lines then renders the list as one
 * JSON object per line, in the same order.
 */
#include "korvel_testkit/element_project.hpp"

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::element_project {

namespace {

// Escapes just quotes and backslashes, so the text must hold no control characters; the names and
// types made in build have none. UTF-8 bytes pass through unchanged.
std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

// The high base keeps elements clear of the sheet's number 1. The number for the unpublished
// layout would be reached only at n = 0x9BCDEF, about ten million elements.
std::string element_guid(std::size_t n) { return vuve::guid_text(0x100000 + n); }

Project build(std::size_t count) {
    Project out;
    // The sheet is the project's first item, so it has the first GUID.
    out.sheet_layout = vuve::guid_text(1);
    // Both layout GUIDs must be set before the loop, because the linked element's text is built
    // from them.
    out.unpublished_layout = vuve::guid_text(0xABCDEF);
    out.elements.reserve(count);
    std::vector<mdp::ElementDocument> documents;
    documents.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Floors cycle through 0, 1 and 2, which match the three stories declared in the model
        // below.
        Element element{element_guid(i), {}, {}, static_cast<std::int32_t>(i % 3)};
        mdp::ElementDocument document;
        document.id = element.guid;
        // The tests run from low to high index, so linked must lie past etage to be reached. A
        // small count just ends early and leaves the later kinds out.
        if (i < first_slab) {
            element.name = "Door " + std::to_string(i);
            element.type = "DOOR";
            document.blocks.push_back({"Dimensions", {{"Width", "0.9", "m"}}});
        } else if (i < first_beam) {
            element.name = "Slab " + std::to_string(i);
            element.type = "SLAB";
            document.blocks.push_back({"Identity", {{"Mark", "S-" + std::to_string(i), ""}}});
        } else if (i < etage) {
            // One spelling of a number per beam: decimal comma, decimal point, surrounding spaces,
            // and a comma before three digits. The index is i - first_beam, so there must be no
            // more than four beams.
            static const char* loads[] = {"2,5", "2.5", " 2.5 ", "1,000"};
            element.name = "Beam " + std::to_string(i - first_beam);
            element.type = "BEAM";
            document.blocks.push_back({"Structure", {{"Load", loads[i - first_beam], "kN"}}});
        } else if (i == etage) {
            // The accented letter is given as its UTF-8 bytes. The escape ends properly because
            // "t" is not a hex digit. This element gets no property blocks.
            element.name = "\xC3\x89tage landing";
            element.type = "\xC3\x89tage";
        } else if (i == linked) {
            element.name = "Linked column";
            element.type = "COLM";
            // Three kinds of link: to the project's own sheet with text around it, to a web
            // address, and to the unpublished layout's GUID.
            document.blocks.push_back(
                {"Links",
                 {{"Plan", "See [Ground plan](vuvadozizezarir://show2ddocument?layoutGuid=" + out.sheet_layout + ")", ""},
                  {"Site", "[Site](https://example.com/site)", ""},
                  {"Elsewhere", "[Other](vuvadozizezarir://show2ddocument?layoutGuid=" + out.unpublished_layout + ")",
                   ""}}});
        } else {
            element.name = "Wall " + std::to_string(i);
            element.type = "Wal2";
            document.blocks.push_back({"Dimensions", {{"Area", std::to_string(i % 10), "m\xC2\xB2"}}});
        }
        document.name = element.name;
        document.type = element.type;
        document.floornum = std::to_string(element.floor);
        document.layer = "3";
        // The move comes last because the document's fields are copied from the element, which is
        // itself moved on the next line.
        documents.push_back(std::move(document));
        out.elements.push_back(std::move(element));
    }
    const std::string catalog_extra = "<HyperModel> " + std::string(title) + " </HyperModel><ProjectInfo><Project>" +
                                      std::string(project_name) + "</Project><Author>   </Author></ProjectInfo>";
    // The payload callback captures documents by reference, so it has to run before build returns.
    // It receives the model's id as an argument and does not choose one.
    out.bytes = raster_sheet::bxpk_project(
        {{.title = "Ground plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}}},
        {vuve::ModelSpec{.title = "Tower", .mdp_payload =
                                               [&](const std::string& id) {
                                                   mdp::ModelDocument model{.id = id};
                                                   model.stories = {{"0", "Ground"}, {"1", "First"}, {"2", "Second"}};
                                                   mdp::MdpBuilder package;
                                                   package.model(model);
                                                   for (const auto& document : documents) package.element(document);
                                                   return package.build();
                                               }}},
        catalog_extra);
    return out;
}

// The 96 bytes per element are just a reservation; longer lines make the string grow. The floor is
// written as a bare number, the other values as quoted text.
std::string json_lines(const Project& project) {
    std::string out;
    out.reserve(project.elements.size() * 96);
    for (const Element& e : project.elements) {
        out += R"({"element":)" + json_text(e.guid) + R"(,"floor":)" + std::to_string(e.floor) +
               R"(,"name":)" + json_text(e.name) + R"(,"type":)" + json_text(e.type) + "}\n";
    }
    return out;
}

}  // namespace korvel_testkit::element_project
