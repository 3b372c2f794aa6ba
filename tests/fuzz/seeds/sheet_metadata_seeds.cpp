// Seeds of the sheet metadata targets: layouts of the first sheet of their fixed project (id
// 00000000-0000-0000-0000-000000000001) with links, zones, labels and element links, and drawing
// documents with their model geometry; each with faults the readers report.

#include <functional>
#include <string>

#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::sheet_metadata_seeds {

namespace {

namespace layout = korvel_testkit::layout;

// Each call starts from a fresh layout, so no seed sees another's changes. The id and the single
// drawing are set before change runs, which lets a change rely on drawings[0] and also replace
// anything set here. The id has to stay that of the project's first sheet for the targets to find
// it.
std::string sheet(const std::function<void(layout::Layout&)>& change) {
    layout::Layout l;
    l.id = korvel_testkit::vuve::guid_text(1);
    l.drawings.resize(1);
    change(l);
    return l.text();
}

// Needs a first drawing with at least one view. The reference dies when the list of views grows.
layout::View& view(layout::Layout& l) { return l.drawings[0].views[0]; }

// The change gets the drawing, not the layout, and runs before the drawing is copied into it; a
// change made later would not reach the text.
std::string geometry_drawing(const std::function<void(layout::Drawing&)>& change) {
    layout::Drawing d;
    d.frame = layout::FramePoly{"0.1;0.1;0.14;0.14"};
    // Each row holds three factors and an offset. The factor 0.01 matches the scale of 100 below:
    // model point (10, 20) lands at (0.1 + 3, 0.2 + 4) = (3.1, 4.2).
    d.transformation = layout::Transformation{{"0.01,0,0,3", "0,0.01,0,4", "0,0,1,0"}};
    d.views[0].transformation = layout::Transformation{};
    d.views[0].settings_scale = "100";
    // Set before change runs, so a change may go through geometry-> without a check. The last row
    // 0,0,0,1 keeps the matrix affine; "projective" below replaces it with 0,0,1,1, where the
    // divisor becomes z + 1.
    d.views[0].geometry = layout::Geometry{.type = "Story",
                                           .rows = {"2,0,0,10", "0,2,0,20", "0,0,-1,30", "0,0,0,1"},
                                           .cut_plane_z = "0.5"};
    change(d);
    layout::Layout l;
    l.id = korvel_testkit::vuve::guid_text(1);
    l.drawings = {d};
    return l.text();
}

}  // namespace

void add_sheet_metadata_seeds(std::map<std::string, SeedSet>& out) {
    const std::string target = "00000000-0000-0000-0000-0000000d0001";
    // Assigns the whole set, so seeds put under this target earlier would be lost.
    out["sheet_links"] = {
        {"links", text_bytes(sheet([&](auto& l) {
             // Covers a marked link, a second type, a link to another layout, and a box that
             // begins at negative coordinates.
             view(l).link_lists = {layout::LinkList{{{.guid = target, .source_marker = "1"},
                                                     {.guid = "00000000-0000-0000-0000-0000000d0002", .type = "ViewPoint"},
                                                     {.guid = korvel_testkit::vuve::guid_text(2), .type = "Layout", .subtype = "IES"},
                                                     {.box = "-5;-5;20;20", .guid = target, .subtype = "IES"}}}};
         }))},
        {"faulty_links", text_bytes(sheet([](auto& l) {
             // Each link departs from the defaults in one field, so each report has a single
             // cause. The box "1;1;1;2" runs from 1 to 1 across and has no width; "viewpoint"
             // differs from the accepted type only in its case.
             view(l).link_lists = {layout::LinkList{{{.box = std::nullopt},
                                                     {.box = "1;1;1;2"},
                                                     {.guid = "00000000-0000-0000-0000-000000000000"},
                                                     {.type = "Layout"},
                                                     {.source_marker = "true"},
                                                     {.extra = {{"name", "n"}}},
                                                     {.type = "viewpoint"}}}};
         }))},
        {"two_views", text_bytes(sheet([](auto& l) {
             view(l).link_lists = {layout::links(2)};
             // The copy is taken after the links are set, so both views hold the same two links.
             // push_back may take an element of its own vector, even when the vector has to grow.
             l.drawings[0].views.push_back(view(l));
         }))},
        {"rotated_mirror", text_bytes(sheet([](auto& l) {
             // The transformation below negates x, so the box from -8 to -1 lands at 1 to 8 with
             // its left and right edges exchanged, while y stays 1 to 3.
             view(l).link_lists = {layout::links(1, {.box = "-8;1;-1;3"})};
             l.drawings[0].transformation = layout::Transformation{{"-1,0,0,0", "0,1,0,0", "0,0,1,0"}};
         }))},
        {"no_frame", text_bytes(sheet([](auto& l) {
             view(l).link_lists = {layout::links(1)};
             // The link stays, so there is something to place but no frame to place it in.
             l.drawings[0].frame.reset();
         }))},
        {"two_pages", text_bytes(sheet([](auto& l) {
             view(l).link_lists = {layout::links(1)};
             l.pages = "2";
         }))},
        {"direct_view", text_bytes(sheet([](auto& l) { l.direct_view = true; }))},
        {"not_publisher_item", text_bytes("<Layout/>")},
    };
    out["sheet_elements"] = {
        {"records", text_bytes(sheet([](auto& l) {
             // One complete zone with spaces around its name, then one without a box and one whose
             // id is not of the usual form. The second property has an extra attribute in place of
             // a value.
             layout::Zone zone{.id = "00000000-0000-0000-0000-00000000e002", .name = " Kitchen ", .stamp_box = "2;2;3;3"};
             zone.property_lists = {{{.name = "Area", .value = "12 m²"}, {.name = "Bad", .extra = {{"unit", "m"}}}}};
             view(l).zone_lists = {layout::ZoneList{{zone, {.box = std::nullopt}, {.id = "x"}}}};
             view(l).label_lists = {layout::LabelList{{{}, {.elem_id = std::nullopt}, {.elem_box = "1;1;1;2"}}}};
             const layout::ElemLink plain;
             layout::ElemLink unnamed;
             // An element without an id, followed by two equal ones, so the same id comes twice in
             // one link.
             unnamed.elems = {layout::Elem{.id = std::nullopt}, layout::Elem{}, layout::Elem{}};
             layout::ElemLink boxless;
             boxless.box.reset();
             view(l).element_link_lists = {layout::ElemLinkList{{plain, unnamed, boxless}}};
         }))},
        {"two_views", text_bytes(sheet([](auto& l) {
             view(l).label_lists = {layout::labels(1)};
             l.drawings[0].views.push_back(view(l));
         }))},
        {"summary", text_bytes(geometry_drawing([](auto&) {}))},
        {"two_pages", text_bytes(sheet([](auto& l) { l.pages = "2"; }))},
    };
    // "story" takes the drawing as the helper makes it, and the next four each change it.
    // "revisions" is written by hand and has no geometry.
    out["drawing_geometry"] = {
        {"story", text_bytes(geometry_drawing([](auto&) {}))},
        {"section", text_bytes(geometry_drawing([](auto& d) {
             d.views[0].geometry->type = "Section";
             // The second row takes z and the third takes y, so the model's height becomes a
             // direction in the plane of the drawing: (1, 1, 1) goes to (12, 21, 32).
             d.views[0].geometry->rows = {"2,0,0,10", "0,0,1,20", "0,2,0,30", "0,0,0,1"};
             d.views[0].floor = "-2";
         }))},
        {"projective", text_bytes(geometry_drawing([](auto& d) { d.views[0].geometry->rows[3] = "0,0,1,1"; }))},
        {"detail", text_bytes(geometry_drawing([](auto& d) { d.views[0].geometry->type = "Detail"; }))},
        {"rotated", text_bytes(geometry_drawing([](auto& d) {
             // A quarter turn at scale 1:100 without an offset: (10, 20) goes to (-0.2, 0.1).
             d.transformation = layout::Transformation{{"0,-0.01,0,0", "0.01,0,0,0", "0,0,1,0"}};
         }))},
        {"revisions", text_bytes("<PublisherItem><View name=\" A \"/><RevisionList><Revision revID=\"C\">"
                                 "<Issue>Issued</Issue></Revision></RevisionList></PublisherItem>")},
    };
}

}  // namespace korvel_fuzz::seeds::sheet_metadata_seeds
