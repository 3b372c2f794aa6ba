// The legacy model readers over pairs from the legacy export writer: the directory and profile,
// the element index, the Home pose, the element stream and the appearance tables, each failure
// row made by breaking one field of a consistent pair.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/texture_writers.hpp"
#include "korvel_zres/appearance_source.hpp"
#include "korvel_zres/geometry_index.hpp"
#include "korvel_zres/geometry_stream.hpp"
#include "korvel_zres/home_pose.hpp"
#include "korvel_zres/offsets.hpp"
#include "zres_fixture.hpp"

namespace korvel_zres {
namespace {

namespace lx = korvel_testkit::legacy_export;
using korvel_testkit::Bytes;
using korvel_zres::testing::never;
using korvel_zres::testing::kit::MemorySource;

// The writer's default spec already holds one element with one mesh, so this pair has two elements
// and three meshes. The second argument of triangle shows up as the z coordinate, which lets a
// test tell the meshes apart.
lx::Pair two_elements() {
    lx::ExportSpec spec;
    lx::Element second;
    second.guid = "00112233-4455-6677-8899-AABBCCDDEE00";
    second.meshes = {lx::triangle(1, 2), lx::triangle(1, 3)};
    spec.elements.push_back(second);
    return lx::write(spec);
}

// Runs the element stream reader over a pair and collects the meshes if out is given. The default
// allowance of 8,388,608 bytes is 8 MiB; a test passes a smaller one to reach the working-memory
// error.
Result<void> scan(const lx::Pair& pair, std::vector<geometry::LegacyMesh>* out = nullptr,
                  std::uint64_t allowance = 8'388'608) {
    MemorySource source(pair.exported, true);
    return geometry_stream::scan_elements(
        pair.offsets, source, allowance,
        [out](geometry::LegacyMesh mesh) -> Result<void> {
            if (out) out->push_back(std::move(mesh));
            return {};
        },
        never);
}

TEST(LegacyOffsets, TagsCompareByTheirFileBytes) {
    // The tag is stored backwards, as space, M, L, E, although the section it points to begins
    // with ELM and a version byte.
    EXPECT_EQ(offsets::elm_tag, (offsets::Tag{0x20, 0x4D, 0x4C, 0x45}));
    const lx::Pair pair = lx::write();
    const auto directory = offsets::load_directory(pair.offsets);
    ASSERT_TRUE(directory) << directory.error().message;
    ASSERT_EQ(directory->size(), 2u);
    // 12 header bytes and 32 entries of 8 bytes put the first section at 12 + 32 * 8 = 268, which
    // is 0x10C and appears as 0C 01 in the pinned bytes.
    EXPECT_EQ(directory->at(offsets::elm_tag), 268u);
    // Pinned bytes: the header and the first directory entry.
    EXPECT_EQ(Bytes(pair.offsets.begin(), pair.offsets.begin() + 20),
              (Bytes{'O', 'F', 'S', 1, 32, 0, 0, 0, 8, 0, 0, 0, 0x20, 'M', 'L', 'E', 0x0C, 0x01, 0, 0}));
    EXPECT_EQ(Bytes(pair.offsets.begin() + 268, pair.offsets.begin() + 272), (Bytes{'E', 'L', 'M', 1}));
    EXPECT_EQ(Bytes(pair.exported.begin(), pair.exported.begin() + 5), (Bytes{'V', 'B', 'E', 229, 0}));

    Bytes duplicate = pair.offsets;
    // Bytes 12 to 19 hold the first entry and 28 to 35 the third, which is blank in this pair, so
    // the copy leaves the MAT entry at 20 intact.
    std::copy(duplicate.begin() + 12, duplicate.begin() + 20, duplicate.begin() + 28);  // a second ELM entry
    EXPECT_EQ(offsets::parse_directory(duplicate).error().message, "duplicate legacy offset section");
    Bytes unknown = pair.offsets;
    // Fills the third entry with a tag that starts with X. parse_directory accepts it and
    // load_directory refuses it, so the two calls pin down where the rule on known tags lives.
    unknown[12 + 16] = 'X';
    unknown[12 + 20] = 1;
    EXPECT_EQ(offsets::load_directory(unknown).error(), (Error{ErrorKind::Unsupported, "unknown legacy offset section"}));
    EXPECT_TRUE(offsets::parse_directory(unknown));
}

TEST(LegacyOffsets, ProfileCheck) {
    const Bytes ofs = lx::write().offsets;
    struct Case {
        Bytes head;
        std::optional<offsets::Profile> profile;
        std::string error;
    };
    // 230 lies between two accepted values and proves that the check is not a plain range. The
    // four-byte head carries a valid signature and fails on length, whereas the three-byte one
    // fails before its signature is looked at.
    const Case cases[] = {
        {{'V', 'B', 'E', 228, 0}, 0, ""},
        {{'V', 'B', 'E', 229, 0}, 1, ""},
        {{'V', 'B', 'E', 231, 0}, 2, ""},
        {{'V', 'B', 'E', 230, 0}, std::nullopt, "need OFS 1 / VBE 228, 229 or 231 legacy profile"},
        {{'V', 'B', 'E', 229, 1}, std::nullopt, "need OFS 1 / VBE 228, 229 or 231 legacy profile"},
        {{'V', 'B', 'X', 229, 0}, std::nullopt, "need OFS 1 / VBE 228, 229 or 231 legacy profile"},
        {{'V', 'B', 'E', 229}, std::nullopt, "truncated legacy geometry record"},
        {{'V', 'B', 'E'}, std::nullopt, "truncated legacy geometry record"},
    };
    for (const Case& c : cases) {
        const auto got = offsets::check_profile(ofs, c.head);
        if (c.profile) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, *c.profile);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
    Bytes version = ofs;
    version[3] = 2;
    EXPECT_EQ(offsets::check_profile(version, Bytes{'V', 'B', 'E', 229, 0}).error().kind, ErrorKind::Unsupported);
}

TEST(LegacyElementIndex, ConsistentPair) {
    const lx::Pair pair = two_elements();
    MemorySource source(pair.exported);
    const auto index = geometry_index::build_element_index(pair.offsets, source, never);
    ASSERT_TRUE(index) << index.error().message;
    // The stream starts 11 bytes after the ELM anchor: 3 for its letters, 4 for the element count
    // and 4 for the mesh count. It ends at the MAT anchor.
    EXPECT_EQ(index->start, pair.layout.elm_anchor + 11);
    EXPECT_EQ(index->end, pair.layout.mat_anchor);
    EXPECT_EQ(index->elements, 2u);
    EXPECT_EQ(index->meshes, 3u);
    // The writer's default version byte 229 maps to profile 1.
    EXPECT_EQ(index->profile, 1);
    EXPECT_EQ(index->offsets, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(pair.layout.elements[0]),
                                                          static_cast<std::uint32_t>(pair.layout.elements[1])}));
    // geometry_span has to reach the same size from the offsets and the export's length alone,
    // without the export's bytes.
    EXPECT_EQ(geometry_index::geometry_span(pair.offsets, pair.exported.size()), index->end - index->start);
}

// One failure row per field broken.
TEST(LegacyElementIndex, Failures) {
    using Break = std::function<void(lx::Pair&)>;
    struct Case {
        std::string name;
        Break breaking;
        Error error;
    };
    // Skips the section's 4 signature bytes and the 4-byte row count G. Rows are 8 bytes, an
    // element index and an offset; row 0 is the sentinel, whose offset gives the ELM anchor, so
    // row 1 sits at +8 and row 2 at +16.
    const auto rows_at = [](const lx::Pair& p) { return p.layout.elm_section + 8; };
    // The lookup limit is 4 MiB: 524,288 rows of 8 bytes are 4,194,304 bytes and get past it,
    // failing because the section lacks the bytes, and 524,289 is one row too many. Blanking row 1
    // leaves row 2 behind an empty slot. Setting the index of row 2 to 0 repeats that of row 1,
    // and an offset of 12 lies before the stream.
    const Case cases[] = {
        {"profile 230", [](lx::Pair& p) { p.exported[3] = 230; },
         {ErrorKind::Unsupported, "need OFS 1 / VBE 228, 229 or 231 legacy profile"}},
        {"no ELM entry", [](lx::Pair& p) { std::fill(p.offsets.begin() + 12, p.offsets.begin() + 20, 0); },
         {ErrorKind::Malformed, "missing ELM offsets"}},
        {"no MAT entry", [](lx::Pair& p) { std::fill(p.offsets.begin() + 20, p.offsets.begin() + 28, 0); },
         {ErrorKind::Malformed, "missing MAT offsets"}},
        {"ELM beyond Offsets.bin", [](lx::Pair& p) { lx::patch_u32(p.offsets, 16, 100'000); },
         {ErrorKind::Malformed, "invalid legacy ELM lookup section range"}},
        {"section magic", [](lx::Pair& p) { p.offsets[268 + 3] = 2; }, {ErrorKind::Malformed, "invalid legacy section anchor"}},
        {"G = 524,289", [](lx::Pair& p) { lx::patch_u32(p.offsets, p.layout.elm_section + 4, 524'289); },
         {ErrorKind::ResourceLimit, "legacy ELM lookup exceeds 4 MiB"}},
        {"G = 524,288 beyond the section", [](lx::Pair& p) { lx::patch_u32(p.offsets, p.layout.elm_section + 4, 524'288); },
         {ErrorKind::Malformed, "truncated legacy geometry record"}},
        {"G = 1", [](lx::Pair& p) { lx::patch_u32(p.offsets, p.layout.elm_section + 4, 1); },
         {ErrorKind::Malformed, "legacy ELM lookup needs a sentinel and a row"}},
        {"sentinel", [&](lx::Pair& p) { lx::patch_u32(p.offsets, rows_at(p), 5); }, {ErrorKind::Malformed, "missing ELM sentinel"}},
        {"span", [&](lx::Pair& p) { lx::patch_u32(p.offsets, rows_at(p) + 4, static_cast<std::uint32_t>(p.layout.mat_anchor)); },
         {ErrorKind::Malformed, "invalid legacy geometry span"}},
        {"ELM anchor", [](lx::Pair& p) { p.exported[p.layout.elm_anchor] = 'X'; }, {ErrorKind::Malformed, "ELM export anchor mismatch"}},
        {"MAT anchor", [](lx::Pair& p) { p.exported[p.layout.mat_anchor] = 'X'; }, {ErrorKind::Malformed, "MAT export anchor mismatch"}},
        {"E = 0", [](lx::Pair& p) { lx::patch_u32(p.exported, p.layout.elm_anchor + 3, 0); },
         {ErrorKind::Malformed, "legacy element count outside ELM span"}},
        {"H = 65,537", [](lx::Pair& p) { lx::patch_u32(p.exported, p.layout.elm_anchor + 7, 65'537); },
         {ErrorKind::ResourceLimit, "legacy mesh budget exceeded"}},
        {"row after an empty slot", [&](lx::Pair& p) { std::fill_n(p.offsets.begin() + rows_at(p) + 8, 8, 0); },
         {ErrorKind::Malformed, "populated legacy element index after empty slots"}},
        {"duplicate index", [&](lx::Pair& p) { lx::patch_u32(p.offsets, rows_at(p) + 16, 0); },
         {ErrorKind::Malformed, "duplicate legacy element index"}},
        {"offset before the stream", [&](lx::Pair& p) { lx::patch_u32(p.offsets, rows_at(p) + 20, 12); },
         {ErrorKind::Malformed, "legacy element offset outside ELM section"}},
        {"first offset not the start", [&](lx::Pair& p) {
             // Row 1 has its offset at +12. Once it points to the second element, no row marks the
             // first byte of the stream.
             lx::patch_u32(p.offsets, rows_at(p) + 12, static_cast<std::uint32_t>(p.layout.elements[1]));
         },
         {ErrorKind::Malformed, "legacy element count/anchor mismatch"}},
    };
    for (const Case& c : cases) {
        // A fresh pair for each case keeps one break from leaking into the next, and the source is
        // made after the break so that it serves the changed export.
        lx::Pair pair = two_elements();
        c.breaking(pair);
        MemorySource source(pair.exported);
        const auto got = geometry_index::build_element_index(pair.offsets, source, never);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
}

TEST(LegacyElementIndex, SpanAdmitsWholeElementHeadersAndMeshLimitHolds) {
    lx::ExportSpec spec;
    spec.elements = {lx::Element{}, lx::Element{}};
    spec.elements[0].meshes.clear();
    spec.elements[1].meshes.clear();
    lx::Pair pair = lx::write(spec);
    // Two elements without meshes take 814 bytes, 407 each. An announced count of 3 would need
    // 1,221, so the span alone is enough to refuse it.
    ASSERT_EQ(pair.layout.mat_anchor - pair.layout.elm_anchor - 11, 814u);
    MemorySource source(pair.exported);
    EXPECT_TRUE(geometry_index::build_element_index(pair.offsets, source, never));
    lx::patch_u32(pair.exported, pair.layout.elm_anchor + 3, 3);
    MemorySource three(pair.exported);
    EXPECT_EQ(geometry_index::build_element_index(pair.offsets, three, never).error().message,
              "legacy element count outside ELM span");

    // 65,536 is the highest mesh count the index accepts. The pair holds three meshes, but that
    // difference is left to the element stream reader, which compares the counts.
    lx::Pair limit = two_elements();
    lx::patch_u32(limit.exported, limit.layout.elm_anchor + 7, 65'536);
    MemorySource at_limit(limit.exported);
    EXPECT_TRUE(geometry_index::build_element_index(limit.offsets, at_limit, never));
}

TEST(LegacyElementIndex, LookupOfFourMiBIsAccepted) {
    lx::Pair pair = lx::write();
    const std::uint64_t rows = 524'288;
    const std::uint64_t grown = (rows - 2) * 8;  // the writer wrote the sentinel and one row
    // The 524,286 blank rows add 4,194,288 bytes. They go in where the MAT section began, at the
    // end of the ELM section, and therefore the MAT offset in the directory, at 12 + 8 + 4, has to
    // move by the same amount.
    pair.offsets.insert(pair.offsets.begin() + static_cast<std::ptrdiff_t>(pair.layout.mat_section), grown, 0);
    lx::patch_u32(pair.offsets, pair.layout.elm_section + 4, static_cast<std::uint32_t>(rows));
    lx::patch_u32(pair.offsets, 12 + 8 + 4, static_cast<std::uint32_t>(pair.layout.mat_section + grown));
    MemorySource source(pair.exported);
    const auto index = geometry_index::build_element_index(pair.offsets, source, never);
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(index->offsets.size(), 1u);
}

TEST(LegacyElementIndex, OffsetsCollectedDistinctAndSorted) {
    // Rows: sentinel, (7, 500), (3, 400), (9, 500), (4, end), then an empty slot.
    Bytes rows;
    for (auto [i, o] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0xFFFFFFFF, 1}, {7, 500}, {3, 400}, {9, 500}, {4, 900}, {0, 0}}) {
        korvel_testkit::put_u32(rows, i);
        korvel_testkit::put_u32(rows, o);
    }
    // The bounds are 400 and 900. Elements 7 and 9 share offset 500, which is kept once; the row
    // for 4 points at the end bound and is left out; sorting puts 400 first.
    const auto got = geometry_index::collect_element_offsets(rows, 400, 900, never);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, (std::vector<std::uint32_t>{400, 500}));
    korvel_testkit::zres::CancelAfter cancel{1};
    EXPECT_EQ(geometry_index::collect_element_offsets(rows, 400, 900, cancel.callback()).error(),
              (Error{ErrorKind::Cancelled, "ZRES loading canceled"}));
}

TEST(LegacyHomePose, ReadOrRefused) {
    const lx::Pair pair = lx::write();
    MemorySource whole(pair.exported, true);
    const auto pose = read_home_pose(pair.offsets, whole, never);
    ASSERT_TRUE(pose) << pose.error().message;
    EXPECT_EQ(pose->eye, (std::array<double, 3>{0, -10, 5}));
    // A step of 10 in y and 5 in z has length sqrt(100 + 25), so the y part of the unit direction
    // is 10 / sqrt(125), about 0.894.
    EXPECT_NEAR(pose->direction[1], 10 / std::sqrt(125.0), 1e-12);

    struct Case {
        std::string name;
        std::function<void(lx::ExportSpec&, Bytes&)> change;
        std::optional<std::array<double, 3>> direction;
        Error error;
    };
    // Eye (0, 0, 0) and target (0, 0, 2) normalise to exactly (0, 0, 1), so this row can compare
    // without a tolerance. The two 600-byte rows differ in whether the pair was written with ENV,
    // which decides between a truncated record and a missing pose.
    const Case cases[] = {
        {"straight up", [](lx::ExportSpec& s, Bytes&) { s.eye = {0, 0, 0}, s.target = {0, 0, 2}; },
         std::array<double, 3>{0, 0, 1}, {}},
        {"600 bytes", [](lx::ExportSpec&, Bytes& x) { x.resize(600); }, std::nullopt,
         {ErrorKind::Malformed, "truncated legacy geometry record"}},
        {"600 bytes without ENV", [](lx::ExportSpec& s, Bytes& x) { s.env = false, x.resize(600); }, std::nullopt,
         {ErrorKind::Missing, "Missing legacy ENV Home pose"}},
        {"coincide", [](lx::ExportSpec& s, Bytes&) { s.eye = {1, 2, 3}, s.target = {1, 2, 3}; }, std::nullopt,
         {ErrorKind::Malformed, "Legacy Home eye and look-at point coincide"}},
        {"nonfinite", [](lx::ExportSpec& s, Bytes&) { s.target = {0, INFINITY, 0}; }, std::nullopt,
         {ErrorKind::Malformed, "Nonfinite legacy Home coordinates"}},
    };
    for (const Case& c : cases) {
        lx::ExportSpec spec;
        Bytes ignored;
        // change runs twice because spec edits must come before the write and byte edits after it.
        // The bytes of this first call are thrown away, and the second call gets a copy of the
        // written export.
        c.change(spec, ignored);
        lx::Pair p = lx::write(spec);
        Bytes cut = p.exported;
        c.change(spec, cut);
        // The copy is used when the case has cut it to 600 bytes; otherwise the export stays as
        // written.
        if (cut.size() == 600) p.exported = cut;
        MemorySource source(p.exported);
        const auto got = read_home_pose(p.offsets, source, never);
        if (c.direction) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().message;
            EXPECT_EQ(got->direction, *c.direction) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), c.error) << c.name;
        }
    }
}

TEST(LegacyElementStream, MeshesInStreamOrder) {
    const lx::Pair pair = two_elements();
    std::vector<geometry::LegacyMesh> meshes;
    ASSERT_TRUE(scan(pair, &meshes));
    ASSERT_EQ(meshes.size(), 3u);
    // Keys keep the letter case of the GUID in the file: the first element is lower case, the
    // second upper case. mesh_ordinal counts within an element, so the third mesh overall has
    // ordinal 1.
    EXPECT_EQ(meshes[0].element_key, geometry::LegacyElementKey(std::string("00112233-4455-6677-8899-aabbccddeeff")));
    EXPECT_EQ(meshes[2].element_key, geometry::LegacyElementKey(std::string("00112233-4455-6677-8899-AABBCCDDEE00")));
    EXPECT_EQ(meshes[2].mesh_ordinal, 1u);
    EXPECT_EQ(meshes[2].positions[1], (std::array<double, 3>{1, 0, 3}));
    EXPECT_EQ(meshes[2].min, (std::array<double, 3>{0, 0, 3}));
    EXPECT_EQ(meshes[2].max, (std::array<double, 3>{1, 1, 3}));
    EXPECT_EQ(meshes[0].triangles, (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}}));

    lx::ExportSpec ordinals;
    // With version byte 228 a malformed GUID is not an error; the element's position in the
    // stream, 1 for the second one, becomes its key. The failure table below uses the default 229,
    // where a bad GUID is refused.
    ordinals.profile_byte = 228;
    ordinals.elements = {lx::Element{}, lx::Element{}};
    ordinals.elements[1].guid = "garbage garbage garbage";
    meshes.clear();
    ASSERT_TRUE(scan(lx::write(ordinals), &meshes));
    EXPECT_EQ(meshes[1].element_key, geometry::LegacyElementKey(std::uint64_t{1}));
}

TEST(LegacyElementStream, Failures) {
    using Spec = std::function<void(lx::ExportSpec&)>;
    using Break = std::function<void(lx::Pair&)>;
    struct Case {
        std::string name;
        Spec spec;
        Break breaking;
        Error error;
    };
    // A generic lambda fits both the Spec and the Break signature, so it fills whichever half a
    // case does not need.
    const auto nothing = [](auto&) {};
    // Within an element the GUID takes 36 bytes from 220, so 256 is its first padding byte, and
    // MSH stands at 400. A mesh record has a 60-byte header, then three vertices of 32 bytes, 96
    // in total, then two-byte indices. So 60 + 96 + 2 is the second index, and the value 3 is
    // outside because three vertices allow 0 to 2.
    const Case cases[] = {
        {"only meshes without triangles", [](lx::ExportSpec& s) { s.elements[0].meshes[0].indices.clear(); }, nothing,
         {ErrorKind::Malformed, "empty legacy triangle geometry"}},
        {"ELM row at a mesh record", [](lx::ExportSpec& s) { s.elements.push_back(lx::Element{"00112233-4455-6677-8899-aabbccddee01"}); },
         [](lx::Pair& p) {
             // 8 bytes of section head and two 8-byte rows lead to row 2, and 4 more to its
             // offset. It now points into the first element, at a position where no element
             // begins.
             lx::patch_u32(p.offsets, p.layout.elm_section + 8 + 16 + 4, static_cast<std::uint32_t>(p.layout.meshes[0]));
         },
         {ErrorKind::Malformed, "legacy element stream/offset/count mismatch"}},
        {"stream ends one byte before the MAT anchor", nothing, [](lx::Pair& p) {
             // The extra byte pushes the MAT anchor back by one, and the sentinel offset in the
             // MAT section is moved with it. The anchor is still found, but the last element ends
             // one byte short of it.
             p.exported.insert(p.exported.begin() + static_cast<std::ptrdiff_t>(p.layout.mat_anchor), 0);
             lx::patch_u32(p.offsets, p.layout.mat_section + 12, static_cast<std::uint32_t>(p.layout.mat_anchor + 1));
         },
         {ErrorKind::Malformed, "legacy element stream/offset/count mismatch"}},
        {"mesh count of the anchor", nothing, [](lx::Pair& p) { lx::patch_u32(p.exported, p.layout.elm_anchor + 7, 2); },
         {ErrorKind::Malformed, "legacy element stream/offset/count mismatch"}},
        {"no MSH", nothing, [](lx::Pair& p) { p.exported[p.layout.elements[0] + 400] = 'X'; },
         {ErrorKind::Unsupported, "unknown legacy element layout; need MSH at 400"}},
        {"GUID with an underscore", nothing, [](lx::Pair& p) { p.exported[p.layout.elements[0] + 220 + 8] = '_'; },
         {ErrorKind::Malformed, "invalid legacy element GUID"}},
        {"GUID not UTF-8", nothing, [](lx::Pair& p) { p.exported[p.layout.elements[0] + 220] = 0xFF; },
         {ErrorKind::Malformed, "legacy GUID is not ASCII"}},
        {"GUID padding", nothing, [](lx::Pair& p) { p.exported[p.layout.elements[0] + 256] = 1; },
         {ErrorKind::Malformed, "invalid legacy element GUID padding"}},
        {"element float", nothing, [](lx::Pair& p) { lx::patch_f32(p.exported, p.layout.elements[0] + 24, NAN); },
         {ErrorKind::Malformed, "nonfinite legacy coordinate/attribute"}},
        {"index count", nothing, [](lx::Pair& p) { p.exported[p.layout.meshes[0] + 6] = 2; },
         {ErrorKind::Malformed, "legacy triangle index count is not divisible by three"}},
        {"mesh flags", nothing, [](lx::Pair& p) { lx::patch_u32(p.exported, p.layout.meshes[0] + 18, 2); },
         {ErrorKind::Unsupported, "unknown legacy mesh flags"}},
        {"vertex value", nothing, [](lx::Pair& p) { lx::patch_f32(p.exported, p.layout.meshes[0] + 60 + 20, INFINITY); },
         {ErrorKind::Malformed, "nonfinite legacy coordinate/attribute"}},
        {"index outside", nothing, [](lx::Pair& p) { p.exported[p.layout.meshes[0] + 60 + 96 + 2] = 3; },
         {ErrorKind::Malformed, "legacy triangle index outside vertex buffer"}},
        {"record past the stream", nothing, [](lx::Pair& p) { p.exported[p.layout.meshes[0] + 8] = 200; },
         {ErrorKind::Malformed, "legacy record outside ELM range"}},
    };
    for (const Case& c : cases) {
        lx::ExportSpec spec;
        c.spec(spec);
        lx::Pair pair = lx::write(spec);
        c.breaking(pair);
        const auto got = scan(pair);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
    // One triangle has 3 vertices and 3 indices: 60 + 96 + 6 bytes of record, 3 * 44 and 3 * 4
    // bytes of working data and a constant 467 make 773.
    EXPECT_EQ(scan(lx::write(), nullptr, 100).error(),
              (Error{ErrorKind::ResourceLimit, "legacy mesh needs 773 working bytes; allowance 100"}));
}

TEST(LegacyElementStream, WorkingBytesOfTheLargestMesh) {
    // 65,535 vertices and as many indices. The record takes 32 bytes a vertex and 2 an index after
    // its 60-byte header, and the working data 44 a vertex and 4 an index. The total of 5,374,397
    // bytes fits the 8 MiB allowance that scan uses by default.
    const geometry::LegacyMeshHeader header{65'535, 65'535, 60 + 2'097'120 + 131'070};
    EXPECT_EQ(geometry_stream::working_bytes(header), 60u + 2'097'120 + 131'070 + 2'883'540 + 262'140 + 467);
    EXPECT_LT(*geometry_stream::working_bytes(header), 8'388'608u);
}

lx::Texture dds_texture(std::uint32_t id, std::size_t extra = 0) {
    Bytes data = korvel_testkit::texture::write(korvel_testkit::texture::dds_blocks(4, 4, 1, "DXT1"));
    data.resize(data.size() + extra, 0);
    return lx::Texture{id, data, 0};
}

TEST(LegacyAppearance, MaterialsAndTextures) {
    lx::ExportSpec spec;
    // Written in the order 9, 2, 5 and 7, 3, the ids come back ascending, so materials[0] is the
    // one with texture 7 and textures[1] is the texture written first.
    spec.materials = {lx::Material{9}, lx::Material{2}, lx::Material{5}};
    spec.materials[1].texture = 7;
    spec.textures = {dds_texture(7), dds_texture(3)};
    spec.textures[0].data.resize(1000);
    spec.textures[0].trailing_empty = 2;
    const lx::Pair pair = lx::write(spec);
    MemorySource source(pair.exported);
    const auto got = appearance_source::read_appearance(pair.offsets, source, never);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->materials.size(), 3u);
    EXPECT_EQ(got->materials[0].material_id, 2u);
    EXPECT_EQ(got->materials[2].material_id, 9u);
    EXPECT_TRUE(got->materials[0].has_texture);
    EXPECT_FALSE(got->materials[1].has_texture);
    EXPECT_EQ(got->materials[1].texture_id, 0xFFFFFFFFu);
    EXPECT_EQ(got->materials[0].diffuse, (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1}));
    ASSERT_EQ(got->textures.size(), 2u);
    EXPECT_EQ(got->textures[1].texture_id, 7u);
    // The range covers 1,000 bytes although two empty descriptors follow the data, and it starts
    // behind the 172-byte texture header. The layout lists textures in writing order, so its index
    // 0 is texture 7.
    EXPECT_EQ(got->textures[1].data_end - got->textures[1].data_start, 1000u);
    EXPECT_EQ(got->textures[1].data_start, pair.layout.textures[0] + 172);
}

TEST(LegacyAppearance, EmptyDescriptorsCutOffTheData) {
    struct Case {
        std::string name;
        Bytes tail;  // after 1,000 data bytes
        std::uint32_t empties;
        std::uint64_t expected;
    };
    Bytes empty_named(172, 0);  // a block whose name is empty is data
    // In the middle case 1,000 data bytes, 172 zero bytes and one empty descriptor follow each
    // other. Cutting stops at the nameless block, which is kept, hence 1,000 + 172 = 1,172.
    const Case cases[] = {
        {"two empties", {}, 2, 1000},
        {"one empty after a nameless block", empty_named, 1, 1172},
        {"no empties", {}, 0, 1000},
    };
    for (const Case& c : cases) {
        lx::ExportSpec spec;
        lx::Texture t{7, Bytes(1000, 0x55), c.empties};
        t.data.insert(t.data.end(), c.tail.begin(), c.tail.end());
        spec.textures = {t};
        const lx::Pair pair = lx::write(spec);
        MemorySource source(pair.exported);
        const auto got = appearance_source::read_appearance(pair.offsets, source, never);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message;
        EXPECT_EQ(got->textures[0].data_end - got->textures[0].data_start, c.expected) << c.name;
    }
}

TEST(LegacyAppearance, Failures) {
    using Break = std::function<void(lx::Pair&)>;
    struct Case {
        std::string name;
        Break breaking;
        Error error;
    };
    // As in the element lookup, 8 bytes of section head come before the rows, and row 0 is the
    // sentinel with the anchor's position at +4.
    const auto mat_rows = [](const lx::Pair& p) { return p.layout.mat_section + 8; };
    const auto tex_rows = [](const lx::Pair& p) { return p.layout.tex_section + 8; };
    // The largest section has 4,097 rows, the sentinel and 4,096 records. 4,098 is refused by the
    // limit itself, while 4,097 passes it and fails because the bytes are not there. Profile
    // errors carry the prefix legacy appearance, which the element index does not add.
    const Case cases[] = {
        {"profile", [](lx::Pair& p) { p.exported[3] = 230; },
         {ErrorKind::Unsupported, "legacy appearance: need OFS 1 / VBE 228, 229 or 231 legacy profile"}},
        {"section version", [](lx::Pair& p) { p.offsets[p.layout.mat_section + 3] = 2; },
         {ErrorKind::Malformed, "legacy appearance section version"}},
        {"4,098 rows", [](lx::Pair& p) { lx::patch_u32(p.offsets, p.layout.mat_section + 4, 4'098); },
         {ErrorKind::ResourceLimit, "legacy appearance record budget exceeded"}},
        {"rows past Offsets.bin", [](lx::Pair& p) { lx::patch_u32(p.offsets, p.layout.mat_section + 4, 4'097); },
         {ErrorKind::Malformed, "truncated legacy geometry record"}},
        {"sentinel", [&](lx::Pair& p) { lx::patch_u32(p.offsets, mat_rows(p), 1); }, {ErrorKind::Malformed, "legacy appearance sentinel"}},
        {"MAT anchor announces 3", [](lx::Pair& p) { lx::patch_u32(p.exported, p.layout.mat_anchor + 3, 3); },
         {ErrorKind::Malformed, "legacy appearance count/anchor mismatch"}},
        {"duplicate texture id", [&](lx::Pair& p) { lx::patch_u32(p.offsets, tex_rows(p) + 16, 7); },
         {ErrorKind::Malformed, "duplicate or invalid legacy appearance record"}},
        {"equal texture offsets", [&](lx::Pair& p) {
             lx::patch_u32(p.offsets, tex_rows(p) + 20, static_cast<std::uint32_t>(p.layout.textures[0]));
         },
         {ErrorKind::Malformed, "duplicate or invalid legacy appearance record"}},
        {"material rows at 1,000 and 1,700", [&](lx::Pair& p) {
             // Builds another MAT anchor at 830 with the matching count of 2, so that the anchor
             // and count checks pass, then sets the two record offsets to 1,000 and 1,700, which
             // do not fit the record boundaries.
             lx::patch_u32(p.offsets, mat_rows(p) + 4, 830);
             std::copy_n("MAT", 3, p.exported.begin() + 830);
             lx::patch_u32(p.exported, 833, 2);
             lx::patch_u32(p.offsets, mat_rows(p) + 12, 1000);
             lx::patch_u32(p.offsets, mat_rows(p) + 20, 1700);
         },
         {ErrorKind::Malformed, "legacy material record boundary mismatch"}},
        {"material identity", [](lx::Pair& p) { lx::patch_u32(p.exported, p.layout.materials[0], 99); },
         {ErrorKind::Malformed, "legacy material identity mismatch"}},
        {"material value", [](lx::Pair& p) { lx::patch_f32(p.exported, p.layout.materials[1] + 584, NAN); },
         {ErrorKind::Malformed, "nonfinite legacy material attribute"}},
        {"texture ELM boundary", [](lx::Pair& p) { p.exported[p.layout.elm_anchor] = 'X'; },
         {ErrorKind::Malformed, "legacy texture ELM boundary"}},
        {"171-byte texture region", [&](lx::Pair& p) {
             // Moving the second texture to 171 bytes after the first leaves the first one byte
             // less than its 172-byte header.
             lx::patch_u32(p.offsets, tex_rows(p) + 20, static_cast<std::uint32_t>(p.layout.textures[0] + 171));
         },
         {ErrorKind::Malformed, "truncated legacy texture header"}},
        {"texture header value", [](lx::Pair& p) { lx::patch_f32(p.exported, p.layout.textures[0] + 136, INFINITY); },
         {ErrorKind::Malformed, "nonfinite legacy material attribute"}},
    };
    for (const Case& c : cases) {
        lx::ExportSpec spec;
        spec.materials = {lx::Material{1}, lx::Material{2}};
        spec.textures = {dds_texture(7), dds_texture(8)};
        lx::Pair pair = lx::write(spec);
        c.breaking(pair);
        MemorySource source(pair.exported);
        const auto got = appearance_source::read_appearance(pair.offsets, source, never);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
}

// A missing MAT section is no error for the appearance reader and gives empty lists, although the
// element index refuses a pair without a MAT entry. At the upper end, 4,096 materials and the
// sentinel fill the 4,097 rows that the limit allows.
TEST(LegacyAppearance, SectionsAbsentOrAtTheirLimits) {
    lx::ExportSpec bare;
    bare.mat_section = false;
    const lx::Pair pair = lx::write(bare);
    MemorySource source(pair.exported);
    const auto got = appearance_source::read_appearance(pair.offsets, source, never);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got->materials.empty() && got->textures.empty());

    lx::ExportSpec many;
    many.materials.clear();
    for (std::uint32_t id = 1; id <= 4'096; ++id) many.materials.push_back(lx::Material{id});
    const lx::Pair full = lx::write(many);
    MemorySource full_source(full.exported);
    const auto read = appearance_source::read_appearance(full.offsets, full_source, never);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->materials.size(), 4'096u);

    lx::ExportSpec tex;
    tex.textures = {dds_texture(7), dds_texture(8)};
    lx::Pair more = lx::write(tex);
    // The count in the MAT anchor, by contrast, has to match the rows.
    lx::patch_u32(more.exported, more.layout.tex_anchor + 3, 3);  // a TEX anchor may announce more
    MemorySource more_source(more.exported);
    EXPECT_TRUE(appearance_source::read_appearance(more.offsets, more_source, never));
}

}  // namespace
}  // namespace korvel_zres
