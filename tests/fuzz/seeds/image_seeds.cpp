// Seeds of the picture targets, written by the PNG and JPEG writers: every accepted PNG profile,
// one PNG of each refused kind, the hand-laid PNG, and baseline, greyscale and progressive JPEGs
// with one too wide.

#include <string>

#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::image_seeds {

void add_image_seeds(std::map<std::string, SeedSet>& out) {
    namespace png = korvel_testkit::png;
    namespace jpeg = korvel_testkit::jpeg;
    SeedSet& pngs = out["image_png"];
    // Each file goes in twice with the same bytes, under choice 0 and choice 1, so both ways of
    // reading it are tried on the same picture.
    const auto add_png = [&](const std::string& name, const Bytes& file) {
        pngs.emplace_back("embedded_" + name, with_choice(0, file));
        pngs.emplace_back("tile_" + name, with_choice(1, file));
    };
    // Comes from a fixed hex text, so this seed does not depend on the PNG writer.
    add_png("grey_1x1_by_hand", korvel_testkit::from_hex(png::grey_1x1_hex));
    for (const auto& [type, depth] : {std::pair{png::colour::grey, 1}, std::pair{png::colour::grey, 2},
                                      std::pair{png::colour::grey, 4}, std::pair{png::colour::grey, 8},
                                      std::pair{png::colour::indexed, 1}, std::pair{png::colour::indexed, 4},
                                      std::pair{png::colour::indexed, 8}, std::pair{png::colour::rgb, 8},
                                      std::pair{png::colour::rgba, 8}, std::pair{png::colour::grey_alpha, 8},
                                      std::pair{png::colour::rgb, 16}})
        add_png("type" + std::to_string(type) + "_depth" + std::to_string(depth),
                png::write(png::pattern(type, static_cast<std::uint8_t>(depth), 19, 11)));
    // Starts from a new 9 by 9 indexed picture each time, so a seed differs from that base just by
    // its own change.
    const auto changed = [&](const std::string& name, auto change) {
        png::Picture picture = png::pattern(png::colour::indexed, 8, 9, 9);
        change(picture);
        add_png(name, png::write(picture));
    };
    changed("adam7", [](png::Picture& p) { p.interlaced = true; });
    changed("trns", [](png::Picture& p) { p.transparency = Bytes{0}; });
    changed("actl", [](png::Picture& p) { p.animation = std::pair{2u, 0u}; });
    // Nine bytes are three RGB entries, far fewer than an 8-bit index can name.
    changed("short_palette", [](png::Picture& p) { p.palette = Bytes(9, 1); });
    // Nine rows of nine pixels and a filter byte make 90 bytes. Stored data does not shrink, so at
    // 16 bytes a chunk it takes at least six chunks.
    changed("split_stored_data", [](png::Picture& p) {
        p.idat_bytes = 16;
        p.deflate = png::Deflate::Stored;
    });
    // The common raster tile, whole and with its image data over many chunks.
    for (const auto type : {png::colour::rgb, png::colour::rgba}) {
        png::Picture picture = png::pattern(type, 8, 37, 23);
        add_png("common_type" + std::to_string(type), png::write(picture));
        // Added directly because add_png covers just the choices 0 and 1.
        pngs.emplace_back("mended_common_type" + std::to_string(type), with_choice(2, png::write(picture)));
        // Changed after the whole form was written, so the split files hold the same pixels in
        // smaller chunks.
        picture.idat_bytes = 50;
        add_png("common_split_type" + std::to_string(type), png::write(picture));
    }
    // A single row of one-bit pixels keeps the file tiny although the width is 1025.
    add_png("too_wide", png::write(png::pattern(png::colour::grey, 1, 1025, 1)));

    SeedSet& jpegs = out["image_jpeg"];
    // 33 by 17 is one pixel over a multiple of 8 on both sides, so the last blocks are partly
    // filled; the 16 by 16 grey picture fills its blocks exactly.
    jpegs.emplace_back("rgb", jpeg::write(jpeg::pattern(33, 17)));
    jpegs.emplace_back("grey", jpeg::write(jpeg::pattern(16, 16, 1)));
    auto progressive = jpeg::pattern(40, 24);
    progressive.progressive = true;
    jpegs.emplace_back("progressive", jpeg::write(progressive));
    jpegs.emplace_back("too_wide", jpeg::write(jpeg::pattern(1025, 8)));
}

}  // namespace korvel_fuzz::seeds::image_seeds
