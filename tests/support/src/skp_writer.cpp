/*
 * Builds small model files in memory for tests. Nested tagged records made with the vff helpers
 * form the content; the functions ending in `_records` return them bare, and their counterparts
 * store them as model.dat in a zip beside XML and picture members, behind a header and the VFF
 * marker. The viewed and environment models share one record builder, while the tagged model gets
 * its two boxes from `solid`. Nothing is kept between calls, so they can come in any order.
 */
#include "korvel_testkit/skp_writer.hpp"

#include <array>

#include "korvel_base/utf16.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace korvel_testkit::skp {

// `length` is written as given and not checked against `unit_bytes`, so a caller can produce a
// string whose count disagrees with its content.
Bytes unicode_string_raw(std::uint8_t length, const Bytes& unit_bytes) {
    Bytes out = {0xFF, 0xFE, 0xFF, length};
    out.insert(out.end(), unit_bytes.begin(), unit_bytes.end());
    return out;
}

// The length byte counts UTF-16 units, not UTF-8 bytes: "Red" gives 3 followed by six bytes, and a
// character that needs a surrogate pair counts as two.
Bytes unicode_string(std::string_view text) {
    const std::u16string units = korvel_base::utf16::from_utf8(text);
    Bytes unit_bytes;
    for (char16_t u : units) put_u16(unit_bytes, u);
    return unicode_string_raw(static_cast<std::uint8_t>(units.size()), unit_bytes);
}

// The name comes first in the output, the reverse of the parameter order.
Bytes header(std::string_view version, std::string_view name) {
    Bytes out = unicode_string(name);
    const Bytes second = unicode_string(version);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// `gap` zero bytes separate the marker from the archive, so a reader can be tested on an archive
// that does not follow the marker directly.
Bytes packaged(const Bytes& archive, std::string_view version, std::size_t gap) {
    Bytes out = header(version);
    out.insert(out.end(), {'V', 'F', 'F'});
    out.insert(out.end(), gap, 0);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

// model.dat is the first archive entry and the members follow in the order given, all of them
// deflated.
Bytes package(const Bytes& records, const std::vector<Member>& members, std::string_view version) {
    std::vector<zip::Member> entries = {{.name = "model.dat", .data = records, .storage = zip::Storage::Deflated}};
    for (const auto& m : members) entries.push_back({.name = m.name, .data = m.bytes, .storage = zip::Storage::Deflated});
    return packaged(zip::build(entries), version);
}

namespace {

// The viewed model's records with further saved views after its two and further records.
Bytes viewed_records_with(const std::vector<Bytes>& more_views, const Bytes& more_records) {
    using namespace vff;
    // Only the name, the first vector and the hidden layer ids vary between these views; the other
    // records of the inner box are constant.
    const auto view = [](std::string_view name, std::vector<double> eye, std::vector<std::uint64_t> hidden_layers) {
        return box(29000, {box(28500, {rec(28501, name)}),
                           box(29002, {box(13500, {rec(13501, f64s(eye)), rec(13502, f64s({5, 5, 0})),
                                                   rec(13503, f64s({0, 0, 1})), rec(13508, f64(35))})}),
                           rec(29008, id_list(hidden_layers))});
    };
    const Bytes place = dictionary("ShadowInfo", {{"Latitude", real_value(47.37)},
                                                  {"Longitude", real_value(8.54)},
                                                  {"TZOffset", real_value(1)},
                                                  {"NorthAngle", real_value(70)}});
    // The ids tie the records together: edges 10, 11 and 12 join vertices 1-2, 2-3 and 3-1, and
    // face 20 names those three edges as its loop. `more_records` lands at the top level, after
    // the views, so it must hold complete records.
    return cat({
        box(502, {vertex(1, {0, 0, 0}), vertex(2, {10, 0, 0}), vertex(3, {10, 10, 0}), edge(10, 1, 2), edge(11, 2, 3),
                  edge(12, 3, 1), face(20, {{{10}, {11}, {12}}}), box(5000, {box(2000, {rec(1500, place)})})}),
        box(15001, {box(15500, {rec(15501, "Walls"), rec(1500, rec(1502, Bytes{2})), rec(15502, {1})})}),
        box(519, {box(28000, {box(28001, [&] {
                      // "North" hides layer 2, the id given to "Walls" above, and "South" hides
                      // none. Added views go into the same list, so the first of them is the third
                      // view.
                      std::vector<Bytes> views{view("North", {5, -100, 50}, {2}), view("South", {5, 110, 50}, {})};
                      views.insert(views.end(), more_views.begin(), more_views.end());
                      return views;
                  }())})}),
        more_records,
    });
}

}  // namespace

Bytes viewed_model_records() { return viewed_records_with({}, {}); }

Bytes viewed_model() {
    // A packaged model lists its layers by their materials, "Layer_" and the layer's name.
    const auto layer = [](std::string_view name) {
        return Member{"materials/Layer_" + std::string(name) + "/material.xml",
                      ascii("<materialDocument><material name=\"Layer_" + std::string(name) + "\"/></materialDocument>")};
    };
    // "Layer0" has a material member here but no layer record of its own; the records name only
    // "Walls".
    return package(viewed_model_records(), {layer("Walls"), layer("Layer0")});
}

namespace {

// Six faces of their own four edges each between `low` and `high`, wound counter-clockwise seen
// from outside, both sides wearing the material `material`. Vertices take the ids from `first`,
// edges from `first` + 10 and faces from `first` + 50.
std::vector<Bytes> solid(std::uint64_t first, const std::array<double, 3>& low, const std::array<double, 3>& high,
                         std::uint64_t material) {
    using namespace vff;
    std::vector<Bytes> out;
    // The bits of `i` choose the corner: bit 0 picks x, bit 1 y and bit 2 z. Corner 5 is therefore
    // high x, low y, high z, and the corner lists below depend on this numbering.
    for (std::uint64_t i = 0; i < 8; ++i)
        out.push_back(vertex(first + i, {i & 1 ? high[0] : low[0], i & 2 ? high[1] : low[1], i & 4 ? high[2] : low[2]}));
    struct Side {
        std::array<std::uint64_t, 4> corners;
        std::vector<double> normal;
    };
    // Corner order must agree with the normal. The first side goes 0, 2, 3, 1, first along +y and
    // then along +x, and y cross x points to -z, as its normal does.
    const Side sides[] = {{{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}}, {{0, 1, 5, 4}, {0, -1, 0}},
                          {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}}};
    // Six sides of four edges take 24 ids, `first` + 10 to `first` + 33, which stays below the
    // faces at `first` + 50 to `first` + 55. Two solids in one model need `first` values at least
    // 56 apart.
    std::uint64_t next_edge = first + 10, next_face = first + 50;
    for (const Side& side : sides) {
        std::vector<Use> loop;
        for (std::size_t k = 0; k < 4; ++k) {
            // The modulo closes the loop: the fourth edge runs from the last corner back to the
            // first.
            out.push_back(edge(next_edge, first + side.corners[k], first + side.corners[(k + 1) % 4]));
            loop.push_back({next_edge++});
        }
        const std::vector<Bytes> properties = {rec(2001, num(material, 1))};
        Bytes uses;
        // The uses are joined into one byte string, in loop order, because a single record 4500
        // holds them all.
        for (const Use& use : loop) uses = cat({uses, rec(4000, cat({rec(4001, num(use.edge, 4)), rec(4002, num(0, 1))}))});
        out.push_back(box(3500, {identity(next_face++), rec(3501, f64s(side.normal)), box(3502, {rec(4500, uses)}),
                                 box(2000, properties), rec(3503, num(material, 1))}));
    }
    return out;
}

// The name goes into the attribute unescaped, so it must not contain quotes, ampersands or angle
// brackets.
Bytes material_member_xml(std::string_view name, int r, int g, int b) {
    return ascii("<materialDocument><material name=\"" + std::string(name) + "\" colorRed=\"" + std::to_string(r) +
                 "\" colorGreen=\"" + std::to_string(g) + "\" colorBlue=\"" + std::to_string(b) +
                 "\"/></materialDocument>");
}

}  // namespace

Bytes tagged_model_records() {
    using namespace vff;
    const Bytes place = dictionary("ShadowInfo", {{"Latitude", real_value(47.37)},
                                                  {"Longitude", real_value(8.54)},
                                                  {"TZOffset", real_value(1)},
                                                  {"NorthAngle", real_value(70)}});
    // The red box is a component's geometry, placed once (at the origin) on the tag; the grey
    // one lies loose in the model.
    const std::vector<double> in_place = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // `in_place` is a 3 × 3 identity, a zero offset and a final 1. The instance points to
    // definition 300, and the 2 in its record 2002 is the id of the "Walls" layer.
    std::vector<Bytes> entities = {instance(400, "Red box", 300, in_place, {rec(2002, num(2, 1))})};
    // The grey box spans x from 60 to 100, 20 units clear of the red one, and its ids start at 200
    // so that they miss those of the definition's solid, which start at 100.
    for (Bytes& b : solid(200, {60, 0, 0}, {100, 40, 40}, 6)) entities.push_back(std::move(b));
    entities.push_back(box(5000, {box(2000, {rec(1500, place)})}));
    // The materials get ids 5 and 6 here, the numbers passed to `solid` for the red and the grey
    // box.
    return cat({
        box(15001, {box(15500, {rec(15501, "Walls"), rec(1500, rec(1502, Bytes{2})), rec(15502, {0})})}),
        box(13000, {rec(1500, rec(1502, Bytes{5})), rec(13004, "Red")}),
        box(13000, {rec(1500, rec(1502, Bytes{6})), rec(13004, "Grey")}),
        definition(300, "Red box", solid(100, {0, 0, 0}, {40, 40, 40}, 5)),
        box(502, entities),
    });
}

Bytes tagged_model() {
    const auto layer = [](std::string_view name) {
        return Member{"materials/Layer_" + std::string(name) + "/material.xml",
                      ascii("<materialDocument><material name=\"Layer_" + std::string(name) + "\"/></materialDocument>")};
    };
    // The material records hold only an id and a name; the colours come from these members,
    // matched by the names "Red" and "Grey".
    return package(tagged_model_records(), {{"materials/Red/material.xml", material_member_xml("Red", 230, 20, 20)},
                                            {"materials/Grey/material.xml", material_member_xml("Grey", 150, 150, 150)},
                                            layer("Walls"), layer("Layer0")});
}

Bytes environment_model(std::array<std::uint8_t, 4> rgbe, std::string_view settings) {
    using namespace vff;
    // The 5 in record 29018 is the id that the environment below carries in its record 1502, which
    // links this view to it.
    const Bytes studio = box(29000, {box(28500, {rec(28501, "Studio view")}),
                                     box(29002, {box(13500, {rec(13501, f64s({5, -100, 50})), rec(13502, f64s({5, 5, 0})),
                                                             rec(13503, f64s({0, 0, 1})), rec(13508, f64(35))})}),
                                     rec(29018, Bytes{5}), rec(29019)});
    const Bytes environments = rec(528, box(31000, {rec(31002, Bytes{5}), box(31001, {
        box(31500, {rec(1500, rec(1502, Bytes{5})), rec(31501, "Studio")}),
    })}));
    // "Studio view" becomes the third view, after "North" and "South", which have no environment
    // record.
    const Bytes records = viewed_records_with({studio}, environments);
    // Flat scanlines: the picture is narrower than run-length scanlines are.
    Bytes hdr = ascii("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4\n");
    // Eight texels fill the 4 × 2 picture, each the same four bytes, so the pixel data is 32
    // bytes.
    for (int texel = 0; texel < 8; ++texel) hdr.insert(hdr.end(), rgbe.begin(), rgbe.end());
    const auto layer = [](std::string_view name) {
        return Member{"materials/Layer_" + std::string(name) + "/material.xml",
                      ascii("<materialDocument><material name=\"Layer_" + std::string(name) + "\"/></materialDocument>")};
    };
    // `settings` is pasted into the element as ready-made attributes. The file name in
    // `ibl_filename` has to match the picture member stored in the same folder.
    return package(records, {layer("Walls"), layer("Layer0"),
                             {"environments/Studio/environment.xml",
                              ascii("<environment ibl_filename=\"map.hdr\" " + std::string(settings) + "/>")},
                             {"environments/Studio/map.hdr", hdr}});
}

}  // namespace korvel_testkit::skp
