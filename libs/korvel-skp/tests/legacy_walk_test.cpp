// The walk over an older file's archive: where the model section starts, the slot base it
// settles on, the attempts, the definition and root counts, and the style colours in front of
// the section. Models come from the archive writer; the tags the walk decides by are pinned.

#include "korvel_skp/decode/legacy/archive/walk.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <span>

#include "korvel_base/bytes.hpp"
#include "korvel_testkit/legacy_model_writer.hpp"

namespace legacy_walk_test {
namespace {

using korvel_skp::DecodeErrorKind;
using korvel_testkit::Bytes;
namespace legacy = korvel_skp::decode::legacy;
namespace walk = korvel_skp::decode::legacy::archive::walk;
namespace w = korvel_testkit::legacy;

legacy::DecodeResult<legacy::LegacyWalk> walk_of(const Bytes& bytes, int version, std::function<bool()> cancel = {}) {
    return legacy::reader::walk_archive(bytes, bytes.size(), version, 0, std::move(cancel));
}

std::string failure(const legacy::DecodeResult<legacy::LegacyWalk>& r) { return r ? "" : std::string(r.error().message()); }

w::ModelSpec two_materials() {
    w::ModelSpec spec;
    spec.materials = {w::MaterialSpec{"Red"}, w::MaterialSpec{"Blue", {0, 0, 255, 255}}};
    spec.layers = {w::LayerSpec{"Layer0"}, w::LayerSpec{"Walls"}};
    return spec;
}

// A definition holding an edge between two vertices of its own: the edge's back-references
// land on other objects under any other slot base.
w::DefinitionSpec edge_definition() {
    w::DefinitionSpec d;
    d.name = "Post";
    d.entity_count = 3;
    d.entities = [](w::Writer& out) {
        const auto a = w::vertex(out, {0, 0, 0});
        const auto b = w::vertex(out, {0, 0, 1});
        w::edge(out, w::Ref::to(a), w::Ref::to(b));
    };
    return d;
}

TEST(SkpLegacyWalk, BootstrapFromTheSecondMaterial) {
    w::Writer out(17, 5);
    const auto slots = w::model_section(out, two_materials());
    const Bytes& bytes = out.bytes();
    // The count 2 just before the CMaterial class record; the second material starts with the
    // class reference 0x8005.
    EXPECT_EQ(korvel_base::bytes::le32(bytes, slots.start - 4), 2u);
    ASSERT_EQ(slots.materials, (std::vector<std::uint64_t>{6, 7}));
    EXPECT_EQ(bytes[slots.start], 0xFF);
    EXPECT_EQ(korvel_base::bytes::le16(bytes, slots.material_offsets[1]), 0x8005);
    const auto walked = walk_of(bytes, 17);
    ASSERT_TRUE(walked) << failure(walked);
    EXPECT_EQ(walked->slot_base, 5u);
    EXPECT_EQ(walked->attempts, 1u);
    EXPECT_EQ(walked->section_start, slots.start);
    ASSERT_EQ(walked->materials.size(), 2u);
    EXPECT_EQ(walked->materials[0].first, 6u);
    EXPECT_EQ((*walked->materials[1].second)->details().name, "Blue");
    ASSERT_EQ(walked->layers.size(), 2u);
    EXPECT_EQ(walked->layers[1].first, slots.layers[1]);
    EXPECT_EQ(walked->archive.cursor.position, bytes.size());

    // A second material that brings its own class record gives nothing to bootstrap from.
    w::Writer first(17, 5), second(17, 5);
    first.u32(2);
    w::material(first, {});
    w::material(second, {});
    Bytes doubled = first.bytes();
    doubled.insert(doubled.end(), second.bytes().begin(), second.bytes().end());
    EXPECT_EQ(failure(walk_of(doubled, 17)), "cannot bootstrap the slot base");
}

TEST(SkpLegacyWalk, MaterialCountLimit) {
    for (const auto& [count, implausible] : {std::pair{100'000u, false}, {100'001u, true}}) {
        SCOPED_TRACE(count);
        w::ModelSpec spec = two_materials();
        spec.material_count = count;
        w::Writer out(17, 5);
        w::model_section(out, spec);
        const auto walked = walk_of(out.bytes(), 17);
        ASSERT_FALSE(walked);  // the section holds two materials, not the count
        EXPECT_EQ(failure(walked) == "implausible material count", implausible) << failure(walked);
    }
}

TEST(SkpLegacyWalk, ArchiveLengthLimit) {
    // An archive of 2^31 bytes is refused before a byte of it is read (the memory is reserved and
    // never touched; a scan would fault every page of it in), so that slot numbers fit 32 bits.
    const std::size_t length = std::size_t{1} << 31;
    void* reserved = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(reserved), length);
    const auto refused = legacy::reader::walk_archive(bytes, length, 17, 0, {});
    ::munmap(reserved, length);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DecodeErrorKind::ResourceLimit);
    EXPECT_EQ(refused.error().message(), "legacy archive too large");
}

TEST(SkpLegacyWalk, ProbeFromTheFirstLayer) {
    // No material: the start lies 8 bytes (up to version 16) or 9 bytes before the CLayer record.
    for (const auto& [version, back] : {std::pair{16, 8u}, {17, 9u}}) {
        SCOPED_TRACE(version);
        w::ModelSpec spec;
        spec.layers = {w::LayerSpec{"Layer0"}, w::LayerSpec{"Hidden"}, w::LayerSpec{"Walls"}};
        spec.nulls_after_layer = 1;
        w::Writer out(version, 40);
        const auto slots = w::model_section(out, spec);
        const auto walked = walk_of(out.bytes(), version);
        ASSERT_TRUE(walked) << failure(walked);
        EXPECT_EQ(walked->section_start, slots.start - back);
        // Three layers give the candidates 40, 39 and 38; the first reads.
        EXPECT_EQ(walked->slot_base, 40u);
        EXPECT_EQ(walked->attempts, 1u);
        ASSERT_EQ(walked->layers.size(), 3u);
        EXPECT_EQ(walked->layers[2].first, slots.layers[2]);
    }
    // A file of version 17 whose CLayer record starts 8 bytes in cannot start 9 before it.
    w::Writer tight(17, 5);
    tight.zeros(3);
    w::layer(tight, {});
    EXPECT_EQ(failure(walk_of(tight.bytes(), 17)), "legacy archive truncated");
    EXPECT_EQ(failure(walk_of(Bytes(64, 0), 17)), "no CMaterial or CLayer class record found");
}

TEST(SkpLegacyWalk, SlotBaseCandidates) {
    constexpr std::uint64_t p = walk::limits::provisional_base;
    EXPECT_EQ(walk::slot_base_candidates({p + 1, p + 2, p + 3}, 12), (std::vector<std::uint64_t>{11, 10, 9}));
    // Slots far above the anchor give no base (the subtraction is signed); neither does 0.
    EXPECT_EQ(walk::slot_base_candidates({p + 12, p + 13, 3 * p}, 12), (std::vector<std::uint64_t>{}));
    EXPECT_EQ(walk::slot_base_candidates({p, p - 5}, 12), (std::vector<std::uint64_t>{12, 17}));

    // The current layer of a probe must lie before the start in the writer's numbering.
    w::ModelSpec spec;
    spec.layers = {w::LayerSpec{"Layer0"}};
    w::Writer above(17, p);
    w::model_section(above, spec);
    EXPECT_EQ(failure(walk_of(above.bytes(), 17)), "base probe: anchor resolved to CLayer");
}

TEST(SkpLegacyWalk, AttemptsKeepTheFurthestFailure) {
    // Current layer second of two: the candidates are base + 1 (wrong) and base. Under the wrong
    // base the definition's edge refers to a class record and the attempt fails inside it.
    w::ModelSpec spec;
    spec.layers = {w::LayerSpec{"Layer0"}, w::LayerSpec{"Walls"}};
    spec.current_layer = 1;
    spec.definitions = {edge_definition()};
    {
        w::Writer out(17, 30);
        w::model_section(out, spec);
        const auto walked = walk_of(out.bytes(), 17);
        ASSERT_TRUE(walked) << failure(walked);
        EXPECT_EQ(walked->slot_base, 30u);
        EXPECT_EQ(walked->attempts, 2u);
    }
    {
        // The right base now fails later, at an implausible root count: that failure is kept.
        spec.root_count = 5'000'001;
        w::Writer out(17, 30);
        w::model_section(out, spec);
        EXPECT_EQ(failure(walk_of(out.bytes(), 17)), "implausible root entity count");
    }
}

TEST(SkpLegacyWalk, DefinitionCountBehindAnEmptyString) {
    w::ModelSpec spec = two_materials();
    spec.definitions = {edge_definition(), edge_definition(), edge_definition()};
    spec.definition_count = 1'000'001;
    spec.before_definitions = [](w::Writer& out) { out.string("").u8(0).u32(3); };
    w::Writer out(17, 5);
    const auto slots = w::model_section(out, spec);
    const auto walked = walk_of(out.bytes(), 17);
    ASSERT_TRUE(walked) << failure(walked);
    for (const std::uint64_t slot : slots.definitions) {
        const auto* entry = walked->archive.entry(slot);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*entry->class_name, "CComponentDefinition");
    }

    // An empty block (an empty string and 17 zero bytes) stands for no definitions.
    w::ModelSpec empty = two_materials();
    empty.definition_count = 1'000'001;
    empty.before_definitions = [](w::Writer& out) { out.string("").zeros(13); };
    w::Writer block(17, 5);
    w::model_section(block, empty);
    const auto blocked = walk_of(block.bytes(), 17);
    ASSERT_TRUE(blocked) << failure(blocked);
    EXPECT_EQ(blocked->archive.cursor.position, block.size());

    empty.before_definitions = {};
    w::Writer none(17, 5);
    w::model_section(none, empty);
    EXPECT_EQ(failure(walk_of(none.bytes(), 17)), "invalid definition count");
}

TEST(SkpLegacyWalk, StyleColoursBehindTheCamera) {
    const w::Rgb front{250, 251, 252}, back{164, 178, 187};
    struct Case {
        int version;
        std::uint16_t schema;
        bool coloured;
    };
    for (const Case c : {Case{8, 5, true}, {8, 4, false}, {5, 5, false}, {10, 5, false}, {16, 5, true}, {17, 5, true},
                         {19, 5, true}, {20, 5, true}}) {
        SCOPED_TRACE(c.version);
        w::Writer out(c.version, 3);
        const std::size_t camera_at = out.size();
        w::style_camera(out, front, back, c.schema);
        w::model_section(out, two_materials());
        const Bytes& bytes = out.bytes();
        if (c.version == 8) {
            // Record 13 bytes, body 137 + 2 + the string (4 + 12) + 33, then 63 to the colour.
            EXPECT_EQ(bytes[camera_at + 13 + 137 + 2 + 16 + 33 + 63], 250);
            EXPECT_EQ(bytes[camera_at + 13 + 137 + 2 + 16 + 33 + 63 + 4], 164);
        }
        const auto walked = walk_of(bytes, c.version);
        ASSERT_TRUE(walked) << failure(walked);
        if (c.coloured)
            EXPECT_EQ(walked->style_colours, (std::pair{front, back}));
        else
            EXPECT_FALSE(walked->style_colours);
    }
}

TEST(SkpLegacyWalk, CancelEndsTheWalk) {
    w::Writer out(17, 5);
    w::model_section(out, two_materials());
    const auto walked = walk_of(out.bytes(), 17, [] { return true; });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().kind(), DecodeErrorKind::Cancelled);
    EXPECT_EQ(failure(walked), "SketchUp reading cancelled");
}

}  // namespace
}  // namespace legacy_walk_test
