/*
 * Builds a test package that comes close to a wanted total size with a wanted number of members.
 * build lays out sheets, models and an index, and the tiles are the only members whose size is
 * varied. near_limit_package runs it twice: a trial with small tiles, then a run whose tiles
 * absorb the missing bytes. This works because ids, names and the other sizes come out the same in
 * both runs.
 */
#include "korvel_testkit/near_limit_package.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::vuve {

namespace {

// Bytes that look like compressed content, the same on every build.
class Filler {
public:
    // The state carries over between calls, so successive members get different bytes, while a new
    // Filler repeats the same sequence.
    void append(Bytes& out, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            out.push_back(static_cast<std::uint8_t>(state_ >> 24));
        }
    }

private:
    // Has to be non-zero: shifts and xors would keep a zero state at zero.
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// `size` bytes: `head`, content, `tail`.
Bytes framed(Filler& filler, const Bytes& head, std::uint64_t size, const Bytes& tail) {
    Bytes out = head;
    // size has to cover head and tail, or the unsigned subtraction wraps; a tile needs at least 8
    // + 4 = 12 bytes.
    filler.append(out, size - head.size() - tail.size());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A tile: the PNG signature, content, and the end of an IEND chunk (never "KPXB" or "ZRES").
Bytes tile(Filler& filler, std::uint64_t size) {
    return framed(filler, from_hex("89504e470d0a1a0a"), size, from_hex("ae426082"));
}

Bytes sda_model(Filler& filler, std::uint64_t size) { return framed(filler, ascii("ADS."), size, Bytes(4, 0)); }

Bytes legacy_model(Filler& filler, std::uint64_t size) { return framed(filler, ascii("QLZ\x01"), size, ascii("ZRES")); }

Bytes mdp_package(Filler& filler, std::size_t members) {
    bxpk::BxpkBuilder package;
    for (std::size_t m = 0; m < members; ++m) {
        Bytes bytes = ascii("<?xml version=\"1.0\"?><Model part=\"" + std::to_string(m) + "\">");
        filler.append(bytes, 48);
        package.add("part" + std::to_string(m) + ".xml", std::move(bytes));
    }
    return package.build();
}

// The package with every tile `tile_base` bytes long plus a spread of 0 to 383; the first
// `longer` tiles take one byte more.
Bytes build(const NearLimitShape& shape, std::uint64_t tile_base, std::uint64_t longer) {
    // Three members per sheet, four per model and the index. With 2 sheets, 1 model, 3 pages and 5
    // mdp_members this is 11, and fixed is 11 + 5 + 8 = 24, so at least 26 members are needed to
    // give each sheet a tile.
    const std::size_t top_members = shape.sheets * 3 + shape.models * 4 + 1;
    const std::size_t fixed = top_members + shape.models * shape.mdp_members + shape.sheets * (1 + shape.pages);
    if (shape.members < fixed + shape.sheets) throw std::invalid_argument("near_limit_package: too few members");
    const std::size_t tiles = shape.members - fixed;

    Filler filler;
    bxpk::BxpkBuilder top;
    std::vector<std::string> folder_entries(shape.folders);
    std::uint64_t guid = 0;
    std::size_t tile_number = 0;
    for (std::size_t s = 0; s < shape.sheets; ++s) {
        const std::string id = guid_text(++guid);
        LayoutXml layout;
        layout.id = id;
        layout.pages = std::to_string(shape.pages);
        layout.number = "A-" + std::to_string(100 + s);
        top.add(id + ".xml", layout.text());

        bxpk::BxpkBuilder package;
        package.add("tileset.xml", tileset_xml(shape.pages, {50, 100, 200}));
        for (std::size_t p = 1; p <= shape.pages; ++p) package.add("thumb_" + std::to_string(p) + "_.png", tile(filler, 96));
        const std::size_t own_tiles = tiles / shape.sheets + (s < tiles % shape.sheets ? 1 : 0);
        // The page number in the name changes fastest, then a number from 0 to 15. With 3 pages, t
        // = 50 is named 0_3_0_1.png, and no two tiles of a sheet share a name.
        for (std::size_t t = 0; t < own_tiles; ++t, ++tile_number) {
            // tile_number runs on across sheets, so longer applies to the whole package. Tiles 0,
            // 1, 2 and 3 add 0, 157, 314 and 87 bytes.
            const std::uint64_t size = tile_base + (tile_number * 157) % 384 + (tile_number < longer ? 1 : 0);
            package.add("0_" + std::to_string(t % shape.pages + 1) + "_" + std::to_string(t / shape.pages % 16) + "_" +
                            std::to_string(t / shape.pages / 16) + ".png",
                        tile(filler, size));
        }
        top.add(id + ".bxp", package.build());
        top.add(id + ".png", tile(filler, 640));
        // Sheets are dealt to the folders in turn, so folders has to be at least 1.
        folder_entries[s % shape.folders] +=
            "<Item id=\"" + id + "\" title=\"Sheet " + std::to_string(s + 1) + "\"/>\n";
    }
    for (std::size_t m = 0; m < shape.models; ++m) {
        const std::string id = guid_text(++guid);
        top.add(id + ".sda", sda_model(filler, shape.sda_bytes));
        top.add(id + ".vuve", legacy_model(filler, shape.legacy_bytes));
        top.add(id + ".mdp", mdp_package(filler, shape.mdp_members));
        top.add(id + ".png", tile(filler, 640));
        folder_entries[m % shape.folders] +=
            "<Item id=\"" + id + "\" title=\"Model " + std::to_string(m + 1) + "\" type=\"3D\"/>\n";
    }

    IndexXml index;
    for (std::size_t f = 0; f < shape.folders; ++f) {
        index.open_folder(guid_text(++guid), "Folder " + std::to_string(f + 1));
        index.raw(folder_entries[f]);
        index.close_folder();
    }
    top.add("index.xml", index.text());
    return top.build();
}

}  // namespace

Bytes near_limit_package(const NearLimitShape& shape) {
    const std::size_t tiles = shape.members - (shape.sheets * 3 + shape.models * 4 + 1) -
                              shape.models * shape.mdp_members - shape.sheets * (1 + shape.pages);
    // Sizes of everything but the tiles do not depend on the tiles, so one trial build with the
    // smallest tiles tells how many bytes the tiles must add to reach the goal.
    constexpr std::uint64_t smallest = 16;
    // build throws here when members is too small, before the tile count is used as a divisor.
    const Bytes trial = build(shape, smallest, 0);
    if (trial.size() > shape.bytes) return trial;
    const std::uint64_t missing = shape.bytes - trial.size();
    // With 1000 bytes missing and 300 tiles, each grows by 3 and the first 100 by one more.
    return build(shape, smallest + missing / tiles, missing % tiles);
}

}  // namespace korvel_testkit::vuve
