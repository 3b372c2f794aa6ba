// Drawing overlay images: the chain arithmetic, the choice of resolution, the chunk copy, and
// whole preparations of generated sheets whose every level decodes to the halved source.

#include "korvel_content/overlay_image.hpp"

#include <gtest/gtest.h>

#include "korvel_content/mips.hpp"
#include "korvel_testkit/block_decoders.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace korvel_content::overlay_image {
namespace {

using reservation::ResourceLedger;
namespace writer = korvel_testkit::raster_sheet;

// Both sides are padded up to a multiple of 4 and then halved, rounding down and stopping at 1.
// The longer side sets the count: 1000, 500, 250, 125, 62, 31, 15, 7, 3, 1 are ten levels. A level
// is stored in whole 4 × 4 blocks of 16 bytes, so even the 1 × 1 level costs 16 bytes.
TEST(OverlayChain, ShapeCountsEveryLevelDownToOneBlock) {
    const ChainShape s = chain_shape(1000, 700);
    EXPECT_EQ(s.padded_width, 1000u);
    EXPECT_EQ(s.padded_height, 700u);
    EXPECT_EQ(s.mip_count, 10u);
    // Blocks per level: 250×175, 125×88, 63×44, 32×22, 16×11, 8×6, 4×3, 2×2, 1×1 (3×2), 1×1 (1×1).
    EXPECT_EQ(s.chain_bytes, 16u * (43'750 + 11'000 + 2'772 + 704 + 176 + 48 + 12 + 4 + 1 + 1));
    // Sides that are not multiples of 4 show the padding: 1001 goes up to 1004 and 3 to 4. The
    // short side reaches 1 after two halvings and stays there while the long side goes on.
    const ChainShape odd = chain_shape(1001, 3);
    EXPECT_EQ(odd.padded_width, 1004u);
    EXPECT_EQ(odd.padded_height, 4u);
    EXPECT_EQ(odd.mip_count, 10u);
}

TEST(OverlayChain, FinestResolutionThatFits) {
    // Levels are listed finest first, each half the size of the one before, and the choice takes
    // the first that passes both limits.
    const std::vector<korvel_vuve::SourceResolution> levels = {
        {0, 400, 4000, 3000}, {1, 200, 2000, 1500}, {2, 100, 1000, 750}, {3, 50, 500, 375}};
    const std::uint64_t fine = chain_shape(2000, 1500).chain_bytes, coarse = chain_shape(1000, 750).chain_bytes;
    struct Case {
        std::string_view name;
        std::uint32_t limit;
        std::uint64_t room;
        std::optional<std::uint64_t> index;
    };
    // Both limits are inclusive. A side of 2000 passes a limit of 2000 and fails 1999, which moves
    // the choice on to 1000 × 750. In the same way a room of exactly `coarse` bytes admits that
    // level, while one byte less than `fine` rules out the 2000 × 1500 one. With 100 bytes not
    // even the 500 × 375 level fits, and the answer is empty.
    const Case cases[] = {
        {"everything fits", 8192, UINT64_MAX, 0},
        {"the texture limit", 2000, UINT64_MAX, 1},
        {"padded sides count", 1999, UINT64_MAX, 2},
        {"room for the coarser ones: the finest of them", 8192, fine - 1, 2},
        {"exactly the room", 8192, coarse, 2},
        {"nothing fits", 8192, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose_resolution(levels, c.limit, c.room);
        // Checked with ASSERT so that the dereference of `c.index` below happens only when it
        // holds a value.
        ASSERT_EQ(chosen.has_value(), c.index.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->index, *c.index);
        }
    }
    // A level with a zero side is passed over although nothing about it exceeds a limit, so the 20
    // × 15 level after it is taken.
    const std::vector<korvel_vuve::SourceResolution> empty_first = {{0, 400, 0, 3000}, {1, 200, 20, 15}};
    EXPECT_EQ(choose_resolution(empty_first, 8192, UINT64_MAX)->index, 1u);
}

TEST(OverlayChunks, CopiesWholeRowsIntoPlace) {
    std::vector<std::uint8_t> destination(4 * 3 * 2, 0);  // 4 chunks of 2 bytes a row, 3 rows
    const std::vector<std::uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 2 rows of 2 chunks; one byte left over
    // The copy starts at chunk (1, 1), which is byte 1 × 8 + 1 × 2 = 10 of the destination. The
    // source advances by 2 × 2 = 4 bytes a row and the destination by 8, so 9 source bytes give
    // two whole rows and the last byte is ignored.
    ASSERT_TRUE(copy_chunks(destination, 4, 1, 1, source, 2, 2));
    EXPECT_EQ(destination, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0,  //
                                                       0, 0, 1, 2, 3, 4, 0, 0,  //
                                                       0, 0, 5, 6, 7, 8, 0, 0}));
    // A chunk past its row, or rows past the image, do not fit.
    for (const auto& [x, y] : {std::pair{3, 0}, std::pair{0, 2}}) {
        // From x = 3, two chunks would end at 5 in a row of 4. From y = 2, two rows would end at 4
        // in an image of 3. Wrapping into the next row or writing past the buffer would be the
        // result without the refusal.
        const auto refused = copy_chunks(destination, 4, x, y, source, 2, 2);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), ContentError(ContentErrorKind::Unsupported, std::string(texts::compression_failed)));
    }
}

// Keeps handles to what the source was opened with: `bytes` lets a test change the file after
// opening, and `ledger` shows the charges made through the source, since a copied ledger reports
// on the same account.
struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> bytes;
    lib::Source source;
    ResourceLedger ledger;
};

// Builds a one-sheet project in memory and opens it, charging later work to `ledger`. A failure
// throws, because the ASSERT macros of GoogleTest cannot be used in a function that returns a
// value.
Opened open_sheet(const writer::Sheet& sheet, ResourceLedger ledger = ResourceLedger::unbounded()) {
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project({sheet}));
    auto opened = lib::Source::open(bytes, 1 << 24);
    if (!opened) throw std::runtime_error(opened.error().display_text());
    return {bytes, std::move(*opened).with_budget(ledger), ledger};
}

std::optional<std::vector<std::uint8_t>> decode(std::uint8_t code, std::span<const std::uint8_t> blocks, std::uint32_t w,
                                                std::uint32_t h) {
    // The codes are those passed as `block_format` to prepare: 0 is ASTC, 1 is ETC2, and anything
    // else is read as BC7, which the tests request as 2.
    switch (code) {
    case 0: return korvel_testkit::blocks::decode_astc_srgb(blocks, w, h);
    case 1: return korvel_testkit::blocks::decode_etc2_rgba8(blocks, w, h);
    default: return korvel_testkit::blocks::decode_bc7(blocks, w, h);
    }
}

// The chain's levels, decoded to RGBA at their padded sizes.
std::vector<std::vector<std::uint8_t>> decoded_levels(const OverlayImage& image) {
    std::vector<std::vector<std::uint8_t>> out;
    // Byte offset of the current level. Levels lie one after another without gaps, finest first,
    // so it moves on by exactly one level's size each time.
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < image.shape.mip_count; ++i) {
        // Sizes are halved from the padded base and held at 1, since the shorter side would shift
        // to 0 before the last level of a long sheet.
        const std::uint32_t w = std::max(1u, image.shape.padded_width >> i), h = std::max(1u, image.shape.padded_height >> i);
        const std::uint32_t bw = (w + 3) / 4 * 4, bh = (h + 3) / 4 * 4;
        // A block holds 16 pixels in 16 bytes, so a level's byte count equals its block-padded
        // pixel count. Level 1 of a 1028-wide, 600-high chain is 514 × 300, padded to 516 × 300,
        // or 154,800 bytes.
        const std::size_t bytes = std::size_t{bw} * bh;
        auto level = decode(image.block_format, std::span(image.data).subspan(at, bytes), bw, bh);
        EXPECT_TRUE(level) << "level " << i;
        // A level that fails to decode is stored as an empty one, so that the positions in `out`
        // remain level numbers.
        out.push_back(level.value_or(std::vector<std::uint8_t>{}));
        at += bytes;
    }
    // The walk must end exactly at the end of the data: a missing or surplus level would show
    // here.
    EXPECT_EQ(at, image.data.size());
    return out;
}

TEST(OverlayPrepare, FlatSheetEveryLevelKeepsItsColourInEveryFormat) {
    // The width gives 1025 pixels, one more than a multiple of 4, so the flat colour also has to
    // carry through the padding columns up to 1028.
    writer::Sheet sheet{.paper_width = 10.25, .paper_height = 6, .flat = std::array<std::uint8_t, 3>{200, 120, 40}};
    for (const std::uint8_t code : {0, 1, 2}) {
        SCOPED_TRACE(int(code));
        Opened o = open_sheet(sheet);
        auto image = prepare(o.source, {.sheet = 0, .block_format = code, .gpu_texture_limit = 16'384});
        ASSERT_TRUE(image) << image.error().display_text();
        EXPECT_EQ(image->resolution.index, 0u);  // 1025 × 600 at 100 dpi
        EXPECT_EQ(image->shape, chain_shape(1025, 600));
        EXPECT_EQ(image->data.size(), image->shape.chain_bytes);
        EXPECT_EQ(image->lease.lifetime(), reservation::ResourceLifetime::Retained);
        // Once prepare has returned, the finished chain is the whole remaining host charge.
        // Anything reserved for reading and encoding must have been given back by then.
        EXPECT_EQ(o.ledger.snapshot(false)->host_used, image->shape.chain_bytes);
        const int bound = code == 1 ? 2 : 1;
        const auto levels = decoded_levels(*image);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            int worst = 0;
            // Steps through RGBA pixels and compares the first three channels; alpha is not looked
            // at.
            for (std::size_t p = 0; p + 3 < levels[i].size(); p += 4)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(levels[i][p + c]) - int(sheet.flat->at(c))));
            EXPECT_LE(worst, bound) << "level " << i;
        }
        // Assigning an error destroys the image and with it the lease, which returns the bytes to
        // the ledger.
        image = std::unexpected(ContentError());
        EXPECT_EQ(o.ledger.snapshot(false)->host_used, 0u);
    }
}

// The reference chain: the finest level's tiles put together, padded by repeating the last
// column and row, then halved in linear light level by level.
TEST(OverlayPrepare, DrawingLevelsAreTheHalvedSource) {
    const writer::Sheet sheet{.paper_width = 7, .paper_height = 5.5};  // 700 × 550: two tiles a row
    Opened o = open_sheet(sheet);
    auto image = prepare(o.source, {.sheet = 0, .block_format = 2, .gpu_texture_limit = 4096});
    ASSERT_TRUE(image) << image.error().display_text();
    const std::uint32_t w = 700, h = 550, pw = 700, ph = 552;
    std::vector<std::uint8_t> source(std::size_t{pw} * ph * 3);
    for (std::uint32_t row = 0; row < 2; ++row)
        for (std::uint32_t column = 0; column < 2; ++column) {
            // Tiles are 512 pixels apart, so the second column starts at pixel 512 and is 188
            // wide, and the second row holds the remaining 38 lines. Each line is copied by the
            // tile's own width, not by 512.
            const auto tile = o.source.read_raster_tile(0, {0, column, row});
            ASSERT_TRUE(tile);
            for (std::uint32_t y = 0; y < tile->height; ++y)
                std::memcpy(source.data() + ((std::size_t{row} * 512 + y) * pw + column * 512) * 3,
                            tile->pixels.data() + std::size_t{y} * tile->width * 3, std::size_t{tile->width} * 3);
        }
    // Rows 550 and 551 repeat row 549. No column is added, as 700 is already a multiple of 4.
    for (std::uint32_t y = h; y < ph; ++y)
        std::memcpy(source.data() + std::size_t{y} * pw * 3, source.data() + std::size_t{h - 1} * pw * 3, std::size_t{pw} * 3);
    (void)w;
    const auto levels = decoded_levels(*image);
    std::vector<std::uint8_t> reference = source;
    std::uint32_t lw = pw, lh = ph;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) {
            const std::uint32_t nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
            // Each level is made from the previous reference level, not from the source, so its
            // rounding accumulates just as in a chain built by halving.
            reference = *mips::resample_rgb(reference, {lw, lh}, {nw, nh}, {});
            lw = nw;
            lh = nh;
        }
        // The decoded level is as wide as its blocks, so the reference needs the same row length
        // to be compared: 175 pixels are laid out in rows of 176. The real size `lw` × `lh` goes
        // to psnr separately.
        const std::uint32_t stride = (lw + 3) / 4 * 4;
        std::vector<std::uint8_t> rgba(std::size_t{stride} * lh * 4, 255);
        for (std::uint32_t y = 0; y < lh; ++y)
            for (std::uint32_t x = 0; x < lw; ++x)
                std::memcpy(rgba.data() + (std::size_t{y} * stride + x) * 4, reference.data() + (std::size_t{y} * lw + x) * 3, 3);
        const double psnr = korvel_testkit::blocks::psnr(rgba, levels[i], stride, lw, lh, 3);
        // Level 1 is halved tile by tile: the same pixels, since tiles start on even columns.
        EXPECT_GE(psnr, 36.0) << "level " << i << " of " << lw << " × " << lh;
    }
}

TEST(OverlayPrepare, FailuresLeaveTheLedgerAsBefore) {
    const writer::Sheet sheet{.paper_width = 11, .paper_height = 6};  // 1100 × 600: three tiles a row
    // A cancel in the tile loop: the third check is the second tile's.
    {
        Opened o = open_sheet(sheet);
        int checks = 0;
        // The callback counts its calls and answers true from the fourth on, so the cancel arrives
        // after work has begun and the zero balance below means something.
        const auto cancelled = prepare(o.source, {.sheet = 0, .block_format = 2, .gpu_texture_limit = 8192,
                                                  .is_cancelled = [&] { return ++checks >= 4; }});
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(cancelled.error(), ContentError(ContentErrorKind::Cancelled, std::string(cancelled_text)));
        EXPECT_EQ(o.ledger.snapshot(false)->host_used, 0u);
    }
    // A GPU limit of 16,384 counts as 8,192; no device room leaves nothing to choose.
    {
        // The second figure is the device budget. At 0 it rules out every level, although 1100 ×
        // 600 is well within the texture limit.
        Opened o = open_sheet(sheet, ResourceLedger(1 << 30, 0, false));
        const auto none = prepare(o.source, {.sheet = 0, .block_format = 0, .gpu_texture_limit = 16'384});
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), ContentError(ContentErrorKind::ResourceLimit, texts::no_resolution(8192)));
        EXPECT_EQ(none.error().message,
                  "No published drawing resolution fits the 8192-pixel texture limit and GPU memory budget");
    }
    // Device room for the coarser level only: it is chosen.
    {
        // The budget is exactly the chain of the half-size level, which is enough for that level
        // and too little for 1100 × 600.
        Opened o = open_sheet(sheet, ResourceLedger(1 << 30, chain_shape(550, 300).chain_bytes, false));
        const auto coarse = prepare(o.source, {.sheet = 0, .block_format = 2, .gpu_texture_limit = 8192});
        ASSERT_TRUE(coarse) << coarse.error().display_text();
        EXPECT_EQ(coarse->resolution.index, 1u);
    }
    // A host budget short of the work: refused, nothing kept.
    {
        // The finished chain for 1100 × 600 takes about 882,000 bytes and would fit in 2,000,000
        // by itself. The refusal therefore shows that the memory used while building it is charged
        // too.
        Opened o = open_sheet(sheet, ResourceLedger(2'000'000, 1 << 30, false));
        const auto refused = prepare(o.source, {.sheet = 0, .block_format = 2, .gpu_texture_limit = 8192});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ContentErrorKind::ResourceLimit);
        EXPECT_EQ(o.ledger.snapshot(false)->host_used, 0u);
    }
    // A PDF page has levels, but its first tile is refused: it has no VUVe raster.
    {
        using korvel_content::pdf::HelperCommand;
        const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
        auto pdf = lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::ascii("%PDF-\npage 100 200\n")),
                                     1000, engine);
        ASSERT_TRUE(pdf) << pdf.error().display_text();
        // No ledger was passed in here, so the one the source made for itself is fetched to check
        // its balance.
        const ResourceLedger ledger = pdf->budget().ledger();
        const auto refused = prepare(*pdf, {.sheet = 0, .block_format = 2, .gpu_texture_limit = 8192});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), ContentError(ContentErrorKind::Unsupported, std::string(lib::texts::not_vuve_pdf)));
        EXPECT_EQ(ledger.snapshot(false)->host_used, 0u);
    }
    // A file changed meanwhile.
    {
        Opened o = open_sheet(sheet);
        // Set after opening, so that opening succeeds and the change is met by prepare.
        o.bytes->set_changed(true);
        const auto changed = prepare(o.source, {.sheet = 0, .block_format = 2, .gpu_texture_limit = 8192});
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().kind, ContentErrorKind::SourceChanged);
        EXPECT_EQ(o.ledger.snapshot(false)->host_used, 0u);
    }
}

}  // namespace
}  // namespace korvel_content::overlay_image
