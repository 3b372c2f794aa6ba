#pragma once
// A sheet's layout document written element by element: the PublisherItem root with its Layout
// (or a direct View), the drawings with their frame, transformation and views, and in the views
// the lists of links, zones, labels and element links. Every attribute is optional, so that a
// test can leave one out or write it broken; `extra` attributes and `content` are written as
// they stand. The text can be padded to an exact size with comments, which the selection
// readers drop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::layout {

// Attributes written after the known ones, values escaped.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Link {
    std::optional<std::string> box = "1;1;2;2";
    std::optional<std::string> guid = "00000000-0000-0000-0000-00000000a001";
    std::optional<std::string> type = "Drawing";
    std::optional<std::string> subtype;
    std::optional<std::string> source_marker;
    Attributes extra;
    std::string content;
};

struct LinkList {
    std::vector<Link> links;
};

struct Property {
    std::optional<std::string> name;
    std::optional<std::string> value;
    Attributes extra;
    std::string content;
};

struct Zone {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> number;
    std::optional<std::string> category;
    std::optional<std::string> box = "1;1;2;2";
    std::optional<std::string> stamp_box;
    std::vector<std::vector<Property>> property_lists;
    Attributes extra;
    std::string content;  // after the property lists
};

struct ZoneList {
    std::vector<Zone> zones;
};

struct Label {
    std::optional<std::string> elem_id = "00000000-0000-0000-0000-00000000e001";
    std::optional<std::string> box = "1;1;2;2";
    std::optional<std::string> elem_box;
    Attributes extra;
    std::string content;
};

struct LabelList {
    std::vector<Label> labels;
};

struct Elem {
    std::optional<std::string> id = "00000000-0000-0000-0000-00000000e001";
    Attributes extra;
    std::string content;
};

struct ElemLink {
    std::optional<std::string> box = "1;1;2;2";
    std::vector<Elem> elems = {Elem{}};
    Attributes extra;
    std::string content;
};

struct ElemLinkList {
    std::vector<ElemLink> links;
};

// `Transformation`/`Matrix` with its rows as texts (the identity by default).
struct Transformation {
    std::vector<std::string> rows = {"1,0,0,0", "0,1,0,0", "0,0,1,0"};
};

// The drawing's model geometry below its view.
struct Geometry {
    std::optional<std::string> type = "Section";
    std::vector<std::string> rows = {"1,0,0,0", "0,1,0,0", "0,0,1,0", "0,0,0,1"};
    Attributes inset = {{"left", "0"}, {"bottom", "0"}, {"right", "0"}, {"top", "0"}};
    std::optional<std::string> cut_plane_z;
    std::string content;
};

struct View {
    std::optional<std::string> id;
    std::optional<std::string> view_point_id;
    std::optional<std::string> floor;
    std::optional<std::string> settings_scale;  // a Settings child with this scale
    std::optional<Geometry> geometry;
    std::optional<Transformation> transformation;
    std::vector<LinkList> link_lists;
    std::vector<ZoneList> zone_lists;
    std::vector<LabelList> label_lists;
    std::vector<ElemLinkList> element_link_lists;
    Attributes extra;
    std::string content;
};

struct FramePoly {
    std::optional<std::string> box = "0;0;10;10";
    std::string content;
};

struct Drawing {
    std::string element = "Drawing";  // the element's name as written
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<FramePoly> frame = FramePoly{};
    std::optional<Transformation> transformation = Transformation{};
    std::vector<View> views = {View{}};
    Attributes extra;
    std::string content;
};

struct Layout {
    std::string id;  // the PublisherItem's, which is the sheet's GUID
    std::string pages = "1";
    std::string format_version = "1.1";
    std::string width = "100";
    std::string height = "100";
    std::string view_id = "00000000-0000-0000-0000-00000000ffff";
    std::string name = "Plan";
    std::string number = "A-101";
    bool direct_view = false;
    std::vector<Drawing> drawings;
    std::string before_layout;  // further children of the root, before the Layout
    std::size_t pad_to = 0;     // the text's exact size in bytes, when larger than without padding

    std::string text() const;
};

// `count` copies of one record, in a list of their own.
LinkList links(std::size_t count, const Link& each = {});
ZoneList zones(std::size_t count, const Zone& each = {});
LabelList labels(std::size_t count, const Label& each = {});
ElemLinkList element_links(std::size_t count, const ElemLink& each = {});

// A sheet of a generated project whose layout member is `sheet`, its id set to the sheet's GUID.
vuve::SheetSpec sheet_spec(Layout sheet, std::string title = "Sheet");

}  // namespace korvel_testkit::layout
