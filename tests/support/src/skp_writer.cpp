#include "korvel_testkit/skp_writer.hpp"

#include "korvel_base/utf16.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace korvel_testkit::skp {

Bytes unicode_string_raw(std::uint8_t length, const Bytes& unit_bytes) {
    Bytes out = {0xFF, 0xFE, 0xFF, length};
    out.insert(out.end(), unit_bytes.begin(), unit_bytes.end());
    return out;
}

Bytes unicode_string(std::string_view text) {
    const std::u16string units = korvel_base::utf16::from_utf8(text);
    Bytes unit_bytes;
    for (char16_t u : units) put_u16(unit_bytes, u);
    return unicode_string_raw(static_cast<std::uint8_t>(units.size()), unit_bytes);
}

Bytes header(std::string_view version, std::string_view name) {
    Bytes out = unicode_string(name);
    const Bytes second = unicode_string(version);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

Bytes packaged(const Bytes& archive, std::string_view version, std::size_t gap) {
    Bytes out = header(version);
    out.insert(out.end(), {'V', 'F', 'F'});
    out.insert(out.end(), gap, 0);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

Bytes package(const Bytes& records, const std::vector<Member>& members, std::string_view version) {
    std::vector<zip::Member> entries = {{.name = "model.dat", .data = records, .storage = zip::Storage::Deflated}};
    for (const auto& m : members) entries.push_back({.name = m.name, .data = m.bytes, .storage = zip::Storage::Deflated});
    return packaged(zip::build(entries), version);
}

Bytes viewed_model_records() {
    using namespace vff;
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
    return cat({
        box(502, {vertex(1, {0, 0, 0}), vertex(2, {10, 0, 0}), vertex(3, {10, 10, 0}), edge(10, 1, 2), edge(11, 2, 3),
                  edge(12, 3, 1), face(20, {{{10}, {11}, {12}}}), box(5000, {box(2000, {rec(1500, place)})})}),
        box(15001, {box(15500, {rec(15501, "Walls"), rec(1500, rec(1502, Bytes{2})), rec(15502, {1})})}),
        box(519, {box(28000, {box(28001, {view("North", {5, -100, 50}, {2}), view("South", {5, 110, 50}, {})})})}),
    });
}

Bytes viewed_model() {
    // A packaged model lists its layers by their materials, "Layer_" and the layer's name.
    const auto layer = [](std::string_view name) {
        return Member{"materials/Layer_" + std::string(name) + "/material.xml",
                      ascii("<materialDocument><material name=\"Layer_" + std::string(name) + "\"/></materialDocument>")};
    };
    return package(viewed_model_records(), {layer("Walls"), layer("Layer0")});
}

}  // namespace korvel_testkit::skp
