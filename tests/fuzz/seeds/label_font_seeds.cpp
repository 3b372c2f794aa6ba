// Seeds of the label font target: a small TrueType font laid out here table by table (glyph 0 a
// box, "1" a curved wedge, a space), with a few label texts, and bytes that are no font.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "label_font_input.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::label_font_seeds {

namespace {

// Appends numbers high byte first, the order TrueType files use. The wider writes are built from
// the narrower ones, so u8 alone fixes the byte order: u16(0x0102) appends 01 then 02.
struct Writer {
    Bytes out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    // Reads exactly four characters, so t must hold at least that many.
    void tag(const char* t) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(t[i]));
    }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
};

// A simple glyph of one contour; points with their on-curve flag, coordinates as 16-bit deltas.
Bytes simple_glyph(const std::vector<std::array<std::int16_t, 3>>& points) {
    Writer w;
    // The bounds start inverted, so the first point sets all four.
    std::int16_t x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for (const auto& p : points) {
        x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
    }
    w.i16(1);
    w.i16(x0), w.i16(y0), w.i16(x1), w.i16(y1);
    // A contour is given by the index of its last point, so points must not be empty: a size of 0
    // would wrap to 0xFFFF.
    w.u16(static_cast<std::uint16_t>(points.size() - 1));
    w.u16(0);  // no instructions
    // With only the on-curve bit set, no flag repeats and no delta is short, which is why each
    // coordinate below takes two bytes.
    for (const auto& p : points) w.u8(p[2] ? 1 : 0);
    std::int16_t last = 0;
    // The deltas for x all come before those for y. For the box, x gives 100, 0, 400, 0 and y
    // gives 0, 700, 0, -700.
    for (const auto& p : points) w.i16(static_cast<std::int16_t>(p[0] - last)), last = p[0];
    last = 0;
    for (const auto& p : points) w.i16(static_cast<std::int16_t>(p[1] - last)), last = p[1];
    // Short loca entries hold half the offset, so each glyph must have an even length.
    if (w.out.size() % 2) w.u8(0);
    return w.out;
}

Bytes tiny_font() {
    const Bytes notdef = simple_glyph({{100, 0, 1}, {100, 700, 1}, {500, 700, 1}, {500, 0, 1}});
    const Bytes one = simple_glyph({{100, 0, 1}, {300, 900, 0}, {500, 0, 1}});
    const std::vector<Bytes> glyphs{notdef, one, {}};

    // The box takes 34 bytes and the wedge 29, padded to 30, so loca becomes 0, 17, 32, 32. The
    // equal last pair marks the space as a glyph with no outline.
    Writer glyf, loca;
    for (const Bytes& g : glyphs) {
        loca.u16(static_cast<std::uint16_t>(glyf.out.size() / 2));
        glyf.out.insert(glyf.out.end(), g.begin(), g.end());
    }
    loca.u16(static_cast<std::uint16_t>(glyf.out.size() / 2));

    Writer head;
    head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
    head.u16(0), head.u16(1000);  // flags, units per em
    head.zeros(16);               // created, modified
    head.i16(0), head.i16(0), head.i16(600), head.i16(900);
    head.u16(0), head.u16(8), head.i16(2), head.i16(0), head.i16(0);  // short offsets

    Writer hhea;
    hhea.u32(0x00010000), hhea.i16(800), hhea.i16(-200), hhea.i16(0), hhea.u16(600);
    hhea.i16(0), hhea.i16(0), hhea.i16(500), hhea.i16(1), hhea.i16(0), hhea.i16(0);
    // The closing 3 is the number of advance and bearing pairs in hmtx, and must change with it.
    hhea.zeros(8), hhea.i16(0), hhea.u16(3);

    Writer maxp;
    maxp.u32(0x00010000), maxp.u16(3), maxp.u16(4), maxp.u16(1), maxp.u16(0), maxp.u16(0), maxp.u16(2);
    maxp.zeros(16);

    Writer hmtx;
    for (const std::uint16_t advance : {600, 600, 250}) hmtx.u16(advance), hmtx.i16(100);

    // Format 4: U+0020 → glyph 2, U+0031 → glyph 1.
    Writer cmap;
    cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
    // The search fields follow from three segments: the largest power of two within 3 is 2, giving
    // 2 * 2 = 4, its log 1, and the rest 6 - 4 = 2.
    cmap.u16(4), cmap.u16(16 + 3 * 8), cmap.u16(0), cmap.u16(6), cmap.u16(4), cmap.u16(1), cmap.u16(2);
    for (const std::uint16_t end : {0x20, 0x31, 0xFFFF}) cmap.u16(end);
    cmap.u16(0);
    for (const std::uint16_t start : {0x20, 0x31, 0xFFFF}) cmap.u16(start);
    // Deltas are added modulo 65536: 0x20 gives 2, 0x31 gives 1, and the required last segment
    // sends 0xFFFF to 0. Zero range offsets below make the sum itself the glyph number.
    for (const int delta : {2 - 0x20, 1 - 0x31, 1}) cmap.u16(static_cast<std::uint16_t>(delta));
    cmap.zeros(6);

    Writer name;
    name.u16(0), name.u16(0), name.u16(6);
    Writer post;
    post.u32(0x00030000), post.zeros(28);

    // The directory must list its tables in ascending tag order.
    const std::vector<std::pair<const char*, Bytes>> tables{{"cmap", cmap.out}, {"glyf", glyf.out}, {"head", head.out},
                                                            {"hhea", hhea.out}, {"hmtx", hmtx.out}, {"loca", loca.out},
                                                            {"maxp", maxp.out}, {"name", name.out}, {"post", post.out}};
    Writer font;
    // The values 128, 3 and 16 hold for nine tables only (8 * 16, log2 of 8, 9 * 16 - 128), so
    // adding or removing a table means working them out again.
    font.u32(0x00010000), font.u16(static_cast<std::uint16_t>(tables.size())), font.u16(128), font.u16(3), font.u16(16);
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        font.tag(tag), font.u32(0), font.u32(offset), font.u32(static_cast<std::uint32_t>(data.size()));
        // The directory keeps the true length while the offset moves on by the padded one. The
        // data loop below must pad the same way: head has 54 bytes and takes up 56.
        offset += static_cast<std::uint32_t>((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : tables) {
        font.out.insert(font.out.end(), data.begin(), data.end());
        font.zeros((4 - data.size() % 4) % 4);
    }
    return font.out;
}

}  // namespace

void add_label_font_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& seeds = out["label_font"];
    const Bytes font = tiny_font();
    seeds.emplace_back("digits", encode_label_font_input(false, "1 11", font));
    seeds.emplace_back("bold_narrow_space", encode_label_font_input(true, "1\u202F111 m", font));
    // FF never occurs in UTF-8, and E2 82 begins a three-byte character that lacks its last byte.
    seeds.emplace_back("unmapped_and_broken_utf8", encode_label_font_input(false, "x\xFF\xE2\x82", font));
    seeds.emplace_back("empty_text", encode_label_font_input(false, "", font));
    seeds.emplace_back("not_a_font", encode_label_font_input(false, "12", text_bytes("OTTO not a font at all")));
    Bytes cut = font;
    // The font has 456 bytes, so 228 remain: the directory and cmap are whole, glyf breaks off
    // after 20 bytes, and the later tables lie past the end.
    cut.resize(cut.size() / 2);
    seeds.emplace_back("cut_short", encode_label_font_input(false, "11", cut));
}

}  // namespace korvel_fuzz::seeds::label_font_seeds
