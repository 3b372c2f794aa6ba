/*
 * Assembles the XML texts and packages that make up a test project. ProjectBuilder draws a new
 * guid for an item, stores member files named after that guid and appends an entry with the same
 * guid to the index; build then adds the index as index.xml. Index entries are plain text appended
 * in call order, so folder nesting follows from the order of the open and close calls. A separate
 * helper compares two opened projects part by part.
 */
#include "korvel_testkit/vuve_project.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "korvel_vuve/bxcn.hpp"

namespace korvel_testkit::vuve {

namespace {

// Seventeen significant digits let a double survive the trip through text unchanged, at the price
// of forms such as 0.10000000000000001 for 0.1.
std::string number_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

}  // namespace

// Puts n in the last group as hex, padded to 12 digits: 26 ends in 00000000001a. Twelve is a
// minimum width, so n must stay below 2^48 to keep the usual 36 characters.
std::string guid_text(std::uint64_t n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "00000000-0000-0000-0000-%012llx", static_cast<unsigned long long>(n));
    return buffer;
}

// Reads the source one character at a time and never rescans its output, so the ampersand of an
// inserted entity is not escaped again. Apostrophes pass through, which suits the double-quoted
// attributes written here.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The content goes in unescaped so that it can carry markup; callers must escape plain text
// themselves. A missing type drops the attribute, while an empty string still writes type="".
IndexXml& IndexXml::item(std::string_view id, std::string_view title, std::optional<std::string_view> type,
                         std::string_view content) {
    entries_ += "<Item id=\"" + escape(id) + "\" title=\"" + escape(title) + "\"";
    if (type) entries_ += " type=\"" + escape(*type) + "\"";
    if (content.empty()) {
        entries_ += "/>\n";
    } else {
        entries_ += ">" + std::string(content) + "</Item>\n";
    }
    return *this;
}

IndexXml& IndexXml::open_folder(std::string_view id, std::string_view title) {
    entries_ += "<Folder id=\"" + escape(id) + "\" title=\"" + escape(title) + "\">\n";
    return *this;
}

IndexXml& IndexXml::close_folder() {
    entries_ += "</Folder>\n";
    return *this;
}

IndexXml& IndexXml::raw(std::string_view text) {
    entries_ += text;
    return *this;
}

// Leaves the collected entries untouched, so it can be called repeatedly. Folders that are still
// open are not closed here, and the texts before and after the HyperDocument element go in as they
// stand.
std::string IndexXml::text() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Metadata";
    if (format_version) out += " vuveFile_FormatVersion=\"" + escape(*format_version) + "\"";
    out += ">\n" + before_hyper_document + "<HyperDocument>\n" + entries_ + "</HyperDocument>\n" +
           after_hyper_document + "</Metadata>\n";
    return out;
}

std::string tileset_xml(std::size_t pages, std::vector<double> dpis, double width, double height) {
    std::string out =
        "<?xml version=\"1.0\"?>\n<Tileset vuveFile_FormatVersion=\"1.0\" tileWidth=\"512\" tileHeight=\"512\">\n"
        "<PageList>\n";
    for (std::size_t p = 0; p < pages; ++p) {
        out += "<Page width=\"" + number_text(width) + "\" height=\"" + number_text(height) + "\"><LevelList>";
        for (double dpi : dpis) out += "<Level dpi=\"" + number_text(dpi) + "\"/>";
        out += "</LevelList></Page>\n";
    }
    return out + "</PageList>\n</Tileset>\n";
}

// Escapes just the name and the number. The other fields are copied as they are and must already
// be valid attribute text.
std::string LayoutXml::text() const {
    std::string out = "<?xml version=\"1.0\"?>\n<PublisherItem vuveFile_FormatVersion=\"" + format_version +
                      "\" id=\"" + id + "\" pages=\"" + pages + "\" width=\"" + width + "\" height=\"" + height +
                      "\">\n";
    const std::string element = direct_view ? "View" : "Layout";
    out += "<" + element + " id=\"" + view_id + "\" name=\"" + escape(name) + "\" number=\"" + escape(number) +
           "\"/>\n";
    return out + "</PublisherItem>\n";
}

Bytes png_bytes() { return from_hex("89504e470d0a1a0a 0000000d 49484452"); }

Bytes sda_bytes() { return ascii("ADS.model data"); }

std::string ProjectBuilder::add_sheet(const SheetSpec& spec) {
    const std::string id = next_guid();
    // A custom text takes precedence over the default layout and receives the new id so that it
    // can refer to it. Without spec.layout neither is written.
    if (spec.layout && spec.layout_text) {
        members_.add(id + ".xml", spec.layout_text(id));
    } else if (spec.layout) {
        LayoutXml layout;
        layout.id = id;
        // declared_pages changes the count stated in the layout alone; the tileset and thumbnails
        // still follow spec.pages, so the two can be made to disagree.
        layout.pages = std::to_string(spec.declared_pages.value_or(spec.pages));
        members_.add(id + ".xml", layout.text());
    }
    if (spec.package) {
        bxpk::BxpkBuilder package;
        if (spec.tileset) package.add("tileset.xml", tileset_xml(spec.pages));
        // Thumbnail names count from 1, so two pages give thumb_1_.png and thumb_2_.png. Having
        // the flag in the loop condition skips the loop when thumbnails are off.
        for (std::size_t p = 1; spec.thumbnails && p <= spec.pages; ++p)
            package.add("thumb_" + std::to_string(p) + "_.png", png_bytes());
        package.add("0_0_0_0.png", png_bytes());
        members_.add(id + ".bxp", package.build());
    }
    if (spec.preview) members_.add(id + ".png", png_bytes());
    index_.item(id, spec.title);
    return id;
}

// The flags are independent of one another, and a payload in the spec replaces the default bytes
// for its kind. With all flags off the index still lists the model, though no member carries its
// id.
std::string ProjectBuilder::add_model(const ModelSpec& spec) {
    const std::string id = next_guid();
    if (spec.sda) members_.add(id + ".sda", spec.sda_payload.value_or(sda_bytes()));
    if (spec.legacy) members_.add(id + ".vuve", spec.legacy_payload.value_or(ascii("legacy model ZRES")));
    if (spec.mdp) members_.add(id + ".mdp", spec.mdp_payload ? spec.mdp_payload(id) : bxpk::BxpkBuilder().build());
    if (spec.preview) members_.add(id + ".png", png_bytes());
    index_.item(id, spec.title, "3D");
    return id;
}

void ProjectBuilder::open_folder(std::string_view title) { index_.open_folder(next_guid(), title); }

void ProjectBuilder::close_folder() { index_.close_folder(); }

Bytes ProjectBuilder::build() const {
    // Works on a copy, so members_ never holds index.xml and build can be called again after more
    // items were added.
    bxpk::BxpkBuilder package = members_;
    package.add("index.xml", index_.text());
    return package.build();
}

void expect_same_opening(const korvel_vuve::OpenedSource& opened, const korvel_vuve::OpenedSource& expected) {
    // Compared as a bool, so a mismatch is reported without printing both member lists. The EXPECT
    // macros let the later comparisons run after a failure.
    EXPECT_TRUE(opened.members == expected.members);
    EXPECT_EQ(opened.entries, expected.entries);
    EXPECT_EQ(opened.publisher_items, expected.publisher_items);
    EXPECT_EQ(opened.diagnostics, expected.diagnostics);
    EXPECT_EQ(opened.catalog_document, expected.catalog_document);
}

}  // namespace korvel_testkit::vuve
