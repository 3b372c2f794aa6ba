// A batch's pictures decoded ahead on helper threads: the prepared set is the one the calling
// thread alone makes, byte for byte, on small pictures of several kinds and on a real model's
// textures; a cancellation or a failing picture ends as it does without helpers, and nothing
// stays in the ledger.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "korvel_content/model_textures/encoded.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "model_texture_fixtures.hpp"

namespace {

using namespace model_texture_fixtures;
using korvel_content::ContentErrorKind;
using mt::EncodedFormat;
using mt::TextureSupport;
using mt::encoded::ColorShiftTable;
using mt::encoded::prepare_encoded_textures;
namespace png = korvel_testkit::png;
namespace jpeg = korvel_testkit::jpeg;

// Everything a prepared set says, as text, with every level's bytes in full.
std::string describe(const mt::PreparedTextureSet& set) {
    std::ostringstream out;
    for (const auto& texture : set.textures) {
        out << "texture " << texture.extent.width << "x" << texture.extent.height << " " << mt::encoding_text(texture.encoding)
            << " lease " << texture.lease.host_bytes() << "\n";
        for (const auto& level : texture.levels) {
            out << " level";
            for (std::uint8_t b : level) out << ' ' << int{b};
            out << "\n";
        }
    }
    for (const auto& a : set.assignments) {
        out << "assignment " << int{a.material[0]} << " -> " << a.texture << " at "
            << (a.origin ? std::to_string(a.origin->first) + "," + std::to_string(a.origin->second) : "-") << " levels " << a.alpha.levels << " translucent " << a.alpha.translucent << " partial "
            << a.alpha.partial << " lease " << a.alpha.lease.host_bytes() << " mask";
        if (a.alpha.mask)
            for (std::uint8_t b : *a.alpha.mask) out << ' ' << int{b};
        out << "\n";
    }
    for (const auto& w : set.warnings) out << "warning " << w << "\n";
    return out.str();
}

png::Picture rgba_picture(std::uint32_t w, std::uint32_t h, bool partial) {
    png::Picture p{.width = w, .height = h, .colour_type = png::colour::rgba};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint16_t a = partial ? static_cast<std::uint16_t>((x * 37 + y * 11) % 256) : ((x + y) % 3 ? 255 : 0);
            p.samples.insert(p.samples.end(), {static_cast<std::uint16_t>(x * 9 % 256), static_cast<std::uint16_t>(y * 13 % 256),
                                               static_cast<std::uint16_t>((x ^ y) % 256), a});
        }
    return p;
}

// Pictures of every kind the preparation tells apart, with odd sizes, a colour shift, two uses
// of one picture, a damaged one (a warning) and a stored chain between them.
struct Batch {
    std::vector<TextureUse> uses;
    ColorShiftTable shifts;
};

Batch mixed_batch() {
    Batch b;
    std::uint8_t id = 0;
    const auto add = [&](SourceFormat format, Bytes file, Extent extent, std::uint8_t texture) {
        b.uses.push_back(picture_use(format, std::move(file), extent, ++id, texture));
    };
    add(SourceFormat::Png, png::write(rgba_picture(33, 17, true)), {33, 17}, 10);
    add(SourceFormat::Png, png::write(rgba_picture(20, 20, false)), {20, 20}, 11);
    add(SourceFormat::Png, png::write(png::pattern(png::colour::rgb, 8, 64, 48)), {64, 48}, 12);
    add(SourceFormat::Png, png::write(png::pattern(png::colour::grey, 8, 5, 3)), {5, 3}, 13);
    add(SourceFormat::Jpeg, jpeg::write(jpeg::pattern(72, 40)), {72, 40}, 14);
    add(SourceFormat::Jpeg, jpeg::write(jpeg::pattern(40, 72)), {40, 72}, 15);
    b.shifts[b.uses.back().material] = {200, 40, 90};
    // A second use of the first JPEG, under another material, with its own shift.
    b.uses.push_back(b.uses[4]);
    b.uses.back().material = identity(++id);
    b.shifts[b.uses.back().material] = {10, 200, 30};
    Bytes damaged = png::write(png::pattern(png::colour::rgb, 8, 16, 16));
    damaged.resize(damaged.size() - 30);
    add(SourceFormat::Png, std::move(damaged), {16, 16}, 16);
    b.uses.push_back(stored_use(SourceFormat::Rgba8, {8, 8}, 4, filled_chain(SourceFormat::Rgba8, {8, 8}, 4, {1, 2, 3, 200}),
                                {8, 8}, zero_origins(4), ++id, 18));
    add(SourceFormat::Jpeg, jpeg::write(jpeg::pattern(130, 9, 1)), {130, 9}, 17);
    return b;
}

TEST(PrepareEncodedTexturesWorkers, HelpersGiveTheSetOfOneThread) {
    const Batch batch = mixed_batch();
    const TextureSupport devices[] = {{}, {.encoder = EncodedFormat::Bc7}, {.encoder = EncodedFormat::Astc}};
    for (const TextureSupport& support : devices) {
        Ledger alone_ledger, shared_ledger;
        const auto alone =
            prepare_encoded_textures(batch.uses, batch.shifts, support, alone_ledger.budget, {}, mt::encode::default_encoder(), 0);
        ASSERT_TRUE(alone.has_value()) << alone.error().message;
        ASSERT_EQ(alone->warnings.size(), 1u);
        EXPECT_EQ(alone->textures.size(), batch.uses.size() - 1);
        for (std::size_t helpers : {1, 3, 8}) {
            const auto shared = prepare_encoded_textures(batch.uses, batch.shifts, support, shared_ledger.budget, {},
                                                         mt::encode::default_encoder(), helpers);
            ASSERT_TRUE(shared.has_value()) << shared.error().message;
            EXPECT_EQ(describe(*shared), describe(*alone)) << helpers << " helpers";
            EXPECT_EQ(shared_ledger.used(), alone_ledger.used()) << helpers << " helpers";
        }
    }
}

TEST(PrepareEncodedTexturesWorkers, ABudgetThatHoldsOneThreadHoldsTheHelpers) {
    // A budget of exactly what the calling thread alone needs at its peak: the helpers' pictures
    // held ahead are refused room or given back, and the set is the same.
    const Batch batch = mixed_batch();
    for (const TextureSupport& support : {TextureSupport{}, TextureSupport{.encoder = EncodedFormat::Bc7}}) {
        Ledger roomy;
        const auto alone =
            prepare_encoded_textures(batch.uses, batch.shifts, support, roomy.budget, {}, mt::encode::default_encoder(), 0);
        ASSERT_TRUE(alone.has_value()) << alone.error().message;
        const std::uint64_t peak = roomy.ledger.snapshot(false)->peak_host;
        Ledger exact(peak);
        const auto shared =
            prepare_encoded_textures(batch.uses, batch.shifts, support, exact.budget, {}, mt::encode::default_encoder(), 8);
        ASSERT_TRUE(shared.has_value()) << shared.error().message;
        EXPECT_EQ(describe(*shared), describe(*alone));
        EXPECT_LE(exact.ledger.snapshot(false)->peak_host, peak);
    }
}

TEST(PrepareEncodedTexturesWorkers, FailuresEndAsWithoutHelpers) {
    const Batch batch = mixed_batch();
    // A cancellation at one of the caller's first polls, however far the helpers have got. (How
    // many polls the caller makes in all depends on how many pictures the helpers decoded ahead of
    // it, so a later poll may never come.)
    for (int after : {0, 1, 3, 10}) {
        Ledger ledger;
        int polls = 0;
        const auto set = prepare_encoded_textures(batch.uses, batch.shifts, {}, ledger.budget, [&] { return polls++ >= after; },
                                                  mt::encode::default_encoder(), 4);
        ASSERT_FALSE(set.has_value()) << after;
        EXPECT_EQ(set.error().kind, ContentErrorKind::Cancelled) << after;
        EXPECT_EQ(ledger.used(), 0u) << after;
    }
    // A budget that holds the first pictures but not all: the same end with helpers as without
    // (the pictures decoded ahead are given back).
    for (std::uint64_t host : {std::uint64_t{3000}, std::uint64_t{40'000}}) {
        Ledger alone_ledger(host), shared_ledger(host);
        const auto alone =
            prepare_encoded_textures(batch.uses, batch.shifts, {}, alone_ledger.budget, {}, mt::encode::default_encoder(), 0);
        const auto shared =
            prepare_encoded_textures(batch.uses, batch.shifts, {}, shared_ledger.budget, {}, mt::encode::default_encoder(), 6);
        ASSERT_FALSE(alone.has_value()) << host;
        ASSERT_FALSE(shared.has_value()) << host;
        EXPECT_EQ(shared.error().kind, alone.error().kind) << host;
        EXPECT_EQ(alone_ledger.used(), 0u);
        EXPECT_EQ(shared_ledger.used(), 0u);
    }
}

// skp-042 of the shared fixtures: its 17 pictures (JPEG, some colour-shifted) prepared as the
// program prepares them, on a device without compression and on an ASTC one.
TEST(PrepareEncodedTexturesWorkers, RealModelHasTheBytesOfOneThread) {
    const auto root = korvel_testkit::real_fixtures();
    const std::filesystem::path path = root ? *root / "skp/skp-042-victorian+terace+shop.skp" : "";
    if (!root || !std::filesystem::exists(path))
        GTEST_SKIP() << "the real SketchUp files are not at hand (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    MemorySource source(korvel_testkit::read_file(path));
    auto scene = korvel_skp::geometry::build_scene(source, {}, {});
    ASSERT_TRUE(scene.has_value());
    Batch batch;
    for (const auto& image : scene->textures) {
        const SourceFormat format = image.jpeg ? SourceFormat::Jpeg : SourceFormat::Png;
        TextureUse use = picture_use(format, Bytes(image.bytes.begin(), image.bytes.end()), {image.width, image.height});
        use.material = use.texture = image.id.bytes();
        if (image.colour_shift) batch.shifts[use.material] = *image.colour_shift;
        batch.uses.push_back(std::move(use));
    }
    ASSERT_EQ(batch.uses.size(), 17u);
    for (const TextureSupport& support : {TextureSupport{}, TextureSupport{.encoder = EncodedFormat::Astc}}) {
        Ledger ledger(1024 * mib);
        const auto alone =
            prepare_encoded_textures(batch.uses, batch.shifts, support, ledger.budget, {}, mt::encode::default_encoder(), 0);
        const auto shared = prepare_encoded_textures(batch.uses, batch.shifts, support, ledger.budget, {});
        ASSERT_TRUE(alone.has_value()) << alone.error().message;
        ASSERT_TRUE(shared.has_value()) << shared.error().message;
        ASSERT_EQ(alone->textures.size(), 17u);
        ASSERT_EQ(shared->textures.size(), alone->textures.size());
        for (std::size_t t = 0; t < alone->textures.size(); ++t) {
            EXPECT_TRUE(shared->textures[t].encoding == alone->textures[t].encoding) << t;
            EXPECT_TRUE(shared->textures[t].levels == alone->textures[t].levels) << "texture " << t << "'s bytes differ";
        }
        ASSERT_EQ(shared->assignments.size(), alone->assignments.size());
        for (std::size_t a = 0; a < alone->assignments.size(); ++a) {
            EXPECT_EQ(shared->assignments[a].material, alone->assignments[a].material);
            EXPECT_EQ(shared->assignments[a].texture, alone->assignments[a].texture);
        }
    }
}

}  // namespace
