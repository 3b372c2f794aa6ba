#pragma once
// Fixture writers for the XML documents of a VUVe package (the catalog index.xml, a sheet's
// layout XML and its tileset.xml) and for whole BXPK projects made of sheets and models named by
// GUIDs, with every member the catalog looks for. Texts are written by hand, not through the
// readers, so that a writer and a reader cannot share a fault.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_vuve {
struct OpenedSource;
}

namespace korvel_testkit::vuve {

// The GUID text "00000000-0000-0000-0000-" followed by `n` in twelve hexadecimal digits.
std::string guid_text(std::uint64_t n);
// `text` with &, <, > and " written as references, for attribute values.
std::string escape(std::string_view text);

// The catalog document: a Metadata root holding one HyperDocument with the entries.
class IndexXml {
public:
    std::optional<std::string> format_version = "1.1";
    std::string before_hyper_document;  // extra content of the root
    std::string after_hyper_document;

    IndexXml& item(std::string_view id, std::string_view title, std::optional<std::string_view> type = std::nullopt,
                   std::string_view content = {});
    IndexXml& open_folder(std::string_view id, std::string_view title);
    IndexXml& close_folder();
    // Written as is among the entries.
    IndexXml& raw(std::string_view text);

    std::string text() const;

private:
    std::string entries_;
};

// A sheet's tileset.xml: `pages` pages of `width` by `height` inches, each with the given DPI
// levels.
std::string tileset_xml(std::size_t pages, std::vector<double> dpis = {100}, double width = 8.5, double height = 11);

// A sheet's layout XML: a PublisherItem root with one Layout (or a direct View).
struct LayoutXml {
    std::string id;
    std::string pages = "1";
    std::string format_version = "1.1";
    std::string width = "420";
    std::string height = "297";
    std::string name = "Plan";
    std::string number = "A-101";
    std::string view_id = guid_text(0xFFFF);
    bool direct_view = false;
    std::string text() const;
};

// Eight bytes of PNG signature and a little more: sniffed as PNG, never decoded here.
Bytes png_bytes();
Bytes sda_bytes();

struct SheetSpec {
    std::string title = "Sheet";
    std::size_t pages = 1;                  // pages of the tile set
    std::optional<std::size_t> declared_pages;  // the layout's page count, when it differs
    bool layout = true;
    bool package = true;
    bool tileset = true;
    bool preview = true;
    bool thumbnails = true;  // one per page in the sheet package
    // The layout member's text for the sheet's GUID, instead of the plain descriptor.
    std::function<std::string(const std::string& id)> layout_text;
};

struct ModelSpec {
    std::string title = "Model";
    bool sda = true;
    bool legacy = false;
    bool mdp = true;
    bool preview = true;
    // The members' contents instead of the placeholders (a real SDA payload, a ZRES store).
    std::optional<Bytes> sda_payload;
    std::optional<Bytes> legacy_payload;
    // The metadata package, made for the model's GUID, instead of an empty one.
    std::function<Bytes(const std::string& guid)> mdp_payload;
};

// A whole package: members in the order the items were added, then index.xml (the file's own
// package carries any further members added through `members()`).
class ProjectBuilder {
public:
    // Adds the item's members and its catalog entry; returns its GUID text.
    std::string add_sheet(const SheetSpec& spec);
    std::string add_model(const ModelSpec& spec);
    void open_folder(std::string_view title);
    void close_folder();

    IndexXml& index() { return index_; }
    bxpk::BxpkBuilder& members() { return members_; }
    Bytes build() const;

private:
    std::string next_guid() { return guid_text(++guids_); }
    IndexXml index_;
    bxpk::BxpkBuilder members_;
    std::uint64_t guids_ = 0;
};

// Checks, in the running test, that two openings of one project agree: members, entries,
// publisher items, diagnostics and catalog document. The member lists are compared as a whole,
// so that a difference does not print every record of a large project.
void expect_same_opening(const korvel_vuve::OpenedSource& opened, const korvel_vuve::OpenedSource& expected);

}  // namespace korvel_testkit::vuve
