/*
 * Turns a layout description into XML text by joining strings. Layout::text writes the document
 * head and the outer element, then descends through drawings and views to links, zones and labels,
 * with each helper returning its finished subtree for the parent to embed. Attribute values are
 * escaped on the way, while content strings, matrix rows and element names go in exactly as given.
 * The text can be padded to an exact size, and sheet_spec packages it as a callback that receives
 * its id later.
 */
#include "korvel_testkit/layout_builder.hpp"

#include <stdexcept>

#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::layout {

namespace {

using vuve::escape;

// An unset value leaves the attribute out, whereas a set but empty one is written as an empty
// attribute.
void attribute(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (value) out += " " + std::string(name) + "=\"" + escape(*value) + "\"";
}

// Extras are added without looking for duplicates, so one that repeats a named field puts that
// attribute in the tag twice.
void attributes(std::string& out, const Attributes& extra) {
    for (const auto& [name, value] : extra) out += " " + name + "=\"" + escape(value) + "\"";
}

// Closes a start tag: empty when there is no content.
void close(std::string& out, std::string_view name, const std::string& content) {
    // Callers leave their start tag without its closing bracket so that attributes can still be
    // appended up to this call. Content is not escaped here because it is already markup.
    if (content.empty()) {
        out += "/>";
    } else {
        out += ">" + content + "</" + std::string(name) + ">";
    }
}

// Rows are written as they come, whatever their number or text, so the matrix is only as regular
// as its description.
std::string transformation_text(const Transformation& t) {
    std::string out = "<Transformation><Matrix>";
    for (const std::string& row : t.rows) out += "<Row>" + row + "</Row>";
    return out + "</Matrix></Transformation>";
}

std::string link_text(const Link& l) {
    std::string out = "<Link";
    attribute(out, "box", l.box);
    attribute(out, "guid", l.guid);
    attribute(out, "type", l.type);
    attribute(out, "subtype", l.subtype);
    attribute(out, "sourceMarker", l.source_marker);
    attributes(out, l.extra);
    close(out, "Link", l.content);
    return out;
}

std::string zone_text(const Zone& z) {
    std::string out = "<Zone";
    attribute(out, "id", z.id);
    attribute(out, "name", z.name);
    attribute(out, "number", z.number);
    attribute(out, "category", z.category);
    attribute(out, "box", z.box);
    attribute(out, "stampBox", z.stamp_box);
    attributes(out, z.extra);
    std::string content;
    // Each list gets its own element even when it has no properties, so a zone with one empty list
    // is not written as a self-closing tag.
    for (const auto& list : z.property_lists) {
        content += "<PropertyList>";
        for (const Property& p : list) {
            content += "<Property";
            attribute(content, "name", p.name);
            attribute(content, "value", p.value);
            attributes(content, p.extra);
            close(content, "Property", p.content);
        }
        content += "</PropertyList>";
    }
    // Generated property lists come before the free content.
    close(out, "Zone", content + z.content);
    return out;
}

std::string label_text(const Label& l) {
    std::string out = "<Label";
    attribute(out, "elem_id", l.elem_id);
    attribute(out, "box", l.box);
    attribute(out, "elem_box", l.elem_box);
    attributes(out, l.extra);
    close(out, "Label", l.content);
    return out;
}

// Shares the tag name Link with link_text; only the enclosing ElemLinkList tells the two apart.
// The Elem children precede the free content.
std::string element_link_text(const ElemLink& l) {
    std::string out = "<Link";
    attribute(out, "box", l.box);
    attributes(out, l.extra);
    std::string content;
    for (const Elem& e : l.elems) {
        content += "<Elem";
        attribute(content, "id", e.id);
        attributes(content, e.extra);
        close(content, "Elem", e.content);
    }
    close(out, "Link", content + l.content);
    return out;
}

std::string geometry_text(const Geometry& g) {
    std::string out = "<Geometry";
    attribute(out, "type", g.type);
    // Matrix and Inset are always written, even without rows or attributes, so this element is
    // never self-closing and does not go through close.
    out += "><Matrix>";
    for (const std::string& row : g.rows) out += "<Row>" + row + "</Row>";
    out += "</Matrix><Inset";
    attributes(out, g.inset);
    out += "/>";
    if (g.cut_plane_z) out += "<CutPlane z=\"" + escape(*g.cut_plane_z) + "\"/>";
    return out + g.content + "</Geometry>";
}

std::string view_text(const View& v) {
    std::string out = "<View";
    attribute(out, "id", v.id);
    attribute(out, "viewPointId", v.view_point_id);
    attribute(out, "floor", v.floor);
    attributes(out, v.extra);
    // The order of the blocks below is the order of the children in the output: settings,
    // geometry, transformation, links, zones, labels, element links, then free content.
    std::string content;
    if (v.settings_scale) content += "<Settings scale=\"" + escape(*v.settings_scale) + "\"/>";
    if (v.geometry) content += geometry_text(*v.geometry);
    if (v.transformation) content += transformation_text(*v.transformation);
    // Each entry yields a separate LinkList, so a view can hold several, and an empty one still
    // appears. The other three kinds of list follow the same pattern.
    for (const auto& list : v.link_lists) {
        content += "\n<LinkList>";
        for (const Link& l : list.links) content += "\n" + link_text(l);
        content += "</LinkList>";
    }
    for (const auto& list : v.zone_lists) {
        content += "\n<ZoneList>";
        for (const Zone& z : list.zones) content += "\n" + zone_text(z);
        content += "</ZoneList>";
    }
    for (const auto& list : v.label_lists) {
        content += "\n<LabelList>";
        for (const Label& l : list.labels) content += "\n" + label_text(l);
        content += "</LabelList>";
    }
    for (const auto& list : v.element_link_lists) {
        content += "\n<ElemLinkList>";
        for (const ElemLink& l : list.links) content += "\n" + element_link_text(l);
        content += "</ElemLinkList>";
    }
    close(out, "View", content + v.content);
    return out;
}

std::string drawing_text(const Drawing& d) {
    // The tag name comes from the description, so the same string must be given to close below for
    // the tags to match.
    std::string out = "<" + d.element;
    attribute(out, "id", d.id);
    attribute(out, "name", d.name);
    attributes(out, d.extra);
    std::string content;
    for (const View& v : d.views) content += "\n" + view_text(v);
    if (d.frame) {
        content += "\n<FramePoly";
        attribute(content, "box", d.frame->box);
        close(content, "FramePoly", d.frame->content);
    }
    if (d.transformation) content += "\n" + transformation_text(*d.transformation);
    close(out, d.element, content + d.content);
    return out;
}

// Comments of at most 1 MiB each (a comment is one token of the streaming reader), then blanks.
std::string padding(std::size_t bytes) {
    constexpr std::size_t comment_overhead = 7;  // "<!--" and "-->"
    constexpr std::size_t chunk = 1'048'576;
    std::string out;
    out.reserve(bytes);
    while (bytes >= comment_overhead) {
        std::size_t n = std::min(bytes, chunk);
        // Leaves at least 7 bytes for the last comment. With 1,048,580 bytes a full chunk would
        // leave 4, so n becomes 1,048,573 and the final 7 form an empty comment.
        if (bytes - n != 0 && bytes - n < comment_overhead) n = bytes - comment_overhead;
        out += "<!--";
        out.append(n - comment_overhead, 'x');
        out += "-->";
        bytes -= n;
    }
    // Blanks are needed only when fewer than 7 bytes were requested, since the loop otherwise ends
    // at zero. Either way the result has exactly the requested length.
    out.append(bytes, ' ');
    return out;
}

}  // namespace

std::string Layout::text() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PublisherItem vuveFile_FormatVersion=\"" +
                      escape(format_version) + "\" id=\"" + escape(id) + "\" pages=\"" + escape(pages) +
                      "\" width=\"" + escape(width) + "\" height=\"" + escape(height) + "\">\n" + before_layout;
    // Chooses the outer element; its attributes and the drawings inside are the same in both
    // cases.
    const std::string element = direct_view ? "View" : "Layout";
    out += "<" + element + " id=\"" + escape(view_id) + "\" name=\"" + escape(name) + "\" number=\"" + escape(number) +
           "\">";
    for (const Drawing& d : drawings) out += "\n" + drawing_text(d);
    out += "\n</" + element + ">\n";
    const std::string end = "</PublisherItem>\n";
    if (pad_to > 0) {
        // Tested before the subtraction below, which is unsigned and would wrap. A text that
        // already has the exact size passes and gets no padding.
        if (out.size() + end.size() > pad_to) throw std::length_error("layout text exceeds its padded size");
        // The padding sits after the layout element but inside the root. With 400 bytes so far, a
        // 17-byte end tag and pad_to 1000, it fills 583 bytes.
        out += padding(pad_to - out.size() - end.size());
    }
    return out + end;
}

// Repeats one entry count times. A count of zero gives an empty list, which view_text still writes
// as an empty element; the three functions below work alike.
LinkList links(std::size_t count, const Link& each) { return {std::vector<Link>(count, each)}; }
ZoneList zones(std::size_t count, const Zone& each) { return {std::vector<Zone>(count, each)}; }
LabelList labels(std::size_t count, const Label& each) { return {std::vector<Label>(count, each)}; }
ElemLinkList element_links(std::size_t count, const ElemLink& each) { return {std::vector<ElemLink>(count, each)}; }

vuve::SheetSpec sheet_spec(Layout sheet, std::string title) {
    vuve::SheetSpec spec;
    spec.title = std::move(title);
    // The callback owns its layout, so it can outlive the caller's. Each call works on a fresh
    // copy, which lets it set the id and be called again with another one.
    spec.layout_text = [sheet = std::move(sheet)](const std::string& id) {
        Layout copy = sheet;
        copy.id = id;
        return copy.text();
    };
    return spec;
}

}  // namespace korvel_testkit::layout
