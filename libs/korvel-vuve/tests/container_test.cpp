// BXPK packages: hand-checked bytes, member sniffing, every refusal of the index walk, nesting
// and the budgets shared by all packages of a source.
#include <gtest/gtest.h>

#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/container.hpp"

namespace container_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
using korvel_testkit::MemorySource;
using korvel_testkit::bxpk::BxpkBuilder;
using korvel_testkit::bxpk::MemberSpec;
using namespace korvel_vuve;

// The source lives only for this call, yet callers go on using paths, kinds and problems from the
// returned list. The list therefore must not point back into the source.
VuveResult<std::vector<BxpkMember>> read(const Bytes& bytes) {
    MemorySource source(bytes);
    return container::read_bxpk_members(source);
}

// Turns either outcome into one string, so an unexpected success shows up as a readable mismatch
// against the expected message. Only an error that ends the whole read appears here. Damage inside
// a nested package is recorded in that member's problems, and this helper would still give
// "(success)" for it.
std::string error_of(const Bytes& bytes) {
    auto members = read(bytes);
    return members ? std::string("(success)") : members.error().message;
}

using Path = std::vector<std::string>;

// Checks the builder and the reader against the same literal bytes. The other tests mostly feed
// builder output to the reader, so a layout mistake shared by both would go unnoticed without this
// one.
TEST(BxpkFixtures, HandCheckedBytes) {
    // count 0, index size 0, version 1, "KPXB"
    const Bytes empty = from_hex("00000000 00000000 01000000 4b505842");
    EXPECT_EQ(BxpkBuilder().build(), empty);
    auto none = read(empty);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->empty());

    // Payload "Z", then one 69-byte entry (name length 1, "a", carried 7, length 1, offset 0,
    // forty bytes of 0xEE), then count 1, index size 0x45, version 1, "KPXB".
    const Bytes one = from_hex(
        "5a"
        "01000000 61 0700000000000000 0100000000000000 0000000000000000"
        "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
        "01000000 45000000 01000000 4b505842");
    // Offset and length are left unset: the builder derives them from the payload, giving 0 and 1
    // for the single byte "Z".
    MemberSpec a;
    a.name = ascii("a");
    a.bytes = ascii("Z");
    a.carried_u64 = 7;
    a.carried_block.fill(0xEE);
    EXPECT_EQ(BxpkBuilder().add(a).build(), one);
    auto members = read(one);
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(members->size(), 1u);
    const BxpkMember& m = (*members)[0];
    EXPECT_EQ(m.path, Path{"a"});
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.length, 1u);
    EXPECT_EQ(m.carried_u64, 7u);
    // Index 39 is the last of the forty bytes, so a copy that stopped early would show here.
    EXPECT_EQ(m.carried_block[39], 0xEE);
    EXPECT_TRUE(m.location.is_direct());
    EXPECT_EQ(m.kind, BxpkMemberKind::Opaque);
}

TEST(BxpkMembers, KindsAreSniffedFromHeadAndTail) {
    // The eight signature bytes plus four more. The "png head only" case keeps seven of them, one
    // short of the signature, and must fall back to Opaque.
    const Bytes png = from_hex("89504e470d0a1a0a 0000000d");
    // Several cases sit on a length boundary: "<?xm" is one byte short of the XML head, while
    // "QLZ" and "ZRES" are nothing but their marker. "payloadZRES" carries its marker only at the
    // end, so looking at the head alone would miss it. The empty member has no bytes to look at
    // and must still come back without a problem.
    const struct {
        std::string_view name;
        Bytes bytes;
        BxpkMemberKind kind;
    } cases[] = {
        {"empty", {}, BxpkMemberKind::Opaque},
        {"xml", ascii("<?xml version=\"1.0\"?><a/>"), BxpkMemberKind::Xml},
        {"short xml", ascii("<?xm"), BxpkMemberKind::Opaque},
        {"png", png, BxpkMemberKind::Png},
        {"png head only", Bytes(png.begin(), png.begin() + 7), BxpkMemberKind::Opaque},
        {"sda", ascii("ADS."), BxpkMemberKind::Sda},
        {"zres", ascii("ZRES"), BxpkMemberKind::Zres},
        {"zres tail", ascii("payloadZRES"), BxpkMemberKind::Zres},
        {"qlz", ascii("QLZ"), BxpkMemberKind::Qlz},
        {"other", ascii("hello"), BxpkMemberKind::Opaque},
    };
    BxpkBuilder builder;
    for (const auto& c : cases) builder.add(c.name, c.bytes);
    auto members = read(builder.build());
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(members->size(), std::size(cases));
    // Members come back in index order, which is the order of the add calls, so one index serves
    // the cases, the builder and the result.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ((*members)[i].kind, cases[i].kind) << label((*members)[i].kind);
        EXPECT_EQ((*members)[i].offset, builder.offset_of(i));
        EXPECT_EQ((*members)[i].length, cases[i].bytes.size());
        EXPECT_TRUE((*members)[i].problems.empty());
    }
}

TEST(BxpkMembers, LabelsQuotedByTheCatalog) {
    EXPECT_EQ(label(BxpkMemberKind::Bxpk), "BXPK");
    EXPECT_EQ(label(BxpkMemberKind::Sda), "SDA (opaque)");
    EXPECT_EQ(label(BxpkMemberKind::Zres), "ZRES (unsupported)");
    EXPECT_EQ(label(BxpkMemberKind::Qlz), "QLZ (unsupported)");
    EXPECT_EQ(label(BxpkMemberKind::Opaque), "opaque");
}

// Separators and dots in a stored name are kept as plain characters. "../etc/passwd" gives a path
// with one element, not three, so code that turns a path into a file location cannot assume that
// an element is a plain file name.
TEST(BxpkMembers, NamesAreOneSegmentWhateverTheyHold) {
    auto members = read(BxpkBuilder().add("../etc/passwd", "x").add("a/b\\c", "y").build());
    ASSERT_TRUE(members);
    EXPECT_EQ((*members)[0].path, Path{"../etc/passwd"});
    EXPECT_EQ((*members)[1].path, Path{"a/b\\c"});
}

TEST(BxpkMembers, GapsAndTouchingMembersAreAccepted) {
    BxpkBuilder builder;
    builder.add("a", "aaaa");
    MemberSpec gapped;
    gapped.name = ascii("b");
    gapped.bytes = ascii("bb");
    // Member a fills bytes 0 to 3. Five unused bytes follow, so b starts at 4 + 5 = 9 and ends
    // before 11, where c begins. Bytes that belong to no member are allowed, and an end equal to
    // the next start is not an overlap.
    gapped.gap_before = 5;
    builder.add(gapped);
    builder.add("c", "c");  // begins where b ends
    auto members = read(builder.build());
    ASSERT_TRUE(members) << members.error().message;
    EXPECT_EQ((*members)[1].offset, 9u);
    EXPECT_EQ((*members)[2].offset, 11u);
}

// Both members start at offset 0, but the empty one covers no byte and so overlaps nothing.
// Listing it first and then last shows that the overlap check does not depend on how members with
// equal offsets happen to be ordered.
TEST(BxpkMembers, ZeroLengthMemberAtANonEmptyOneIsAcceptedInEitherOrder) {
    for (bool empty_first : {true, false}) {
        SCOPED_TRACE(empty_first);
        BxpkBuilder builder;
        MemberSpec empty;
        empty.name = ascii("empty");
        // Set explicitly because by default a member is placed after the one before it, which
        // would put the empty member at 10 instead of 0 when it is added last.
        empty.offset = 0;
        empty.write_bytes = false;
        if (empty_first) builder.add(empty);
        builder.add("full", "0123456789");
        if (!empty_first) builder.add(empty);
        auto members = read(builder.build());
        ASSERT_TRUE(members) << members.error().message;
        EXPECT_EQ(members->size(), 2u);
    }
}

// A package with one member whose entry fields are as given.
Bytes one_member(const MemberSpec& spec, const korvel_testkit::bxpk::PackageOptions& options = {}) {
    BxpkBuilder builder;
    builder.options = options;
    builder.add(spec);
    return builder.build();
}

// The default payload is a single byte, and the refusal cases count on it: a length of 2, or an
// offset of 1 with length 1, then reaches exactly one byte past the payload.
MemberSpec named(std::string_view name, std::string_view bytes = "x") {
    MemberSpec m;
    m.name = ascii(name);
    m.bytes = ascii(bytes);
    return m;
}

TEST(BxpkIndex, Refusals) {
    using korvel_testkit::bxpk::PackageOptions;
    // Starts from a valid package holding "a" with payload "x" and lets the case alter the member,
    // the package options or both. Each refusal thus comes from the named change alone.
    auto with = [](auto change) {
        MemberSpec m = named("a");
        PackageOptions o;
        change(m, o);
        return one_member(m, o);
    };
    // One byte over the longest accepted name. The 1024-byte name below is the accepted side of
    // the same limit and is checked after the table.
    Bytes fat_name = BxpkBuilder().add(std::string(1025, 'n'), "x").build();
    Bytes max_name = BxpkBuilder().add(std::string(1024, 'n'), "x").build();
    Bytes overlapping = [] {
        BxpkBuilder b;
        b.add("a", "aaaa");
        // Member a holds bytes 0 to 3 and b claims 3 and 4, so they share only byte 3, the
        // smallest possible overlap.
        MemberSpec second = named("b", "bb");
        second.offset = 3;
        b.add(second);
        return b.build();
    }();
    // The same two members listed the other way round: the index is out of payload order.
    Bytes overlapping_out_of_order = [] {
        BxpkBuilder b;
        MemberSpec second = named("b", "bb");
        second.offset = 3;
        b.add(second);
        MemberSpec first = named("a", "aaaa");
        // Needed because b is listed first here: the default placement would put a after it and
        // the overlap would be gone. Comparing each member only with the one listed before it,
        // assuming rising offsets, could miss this case.
        first.offset = 0;
        b.add(first);
        return b.build();
    }();

    // Messages are matched exactly, so the cases also pin the order of the checks. An index size
    // of 8 MiB plus one must hit the limit before the bounds check, though it also exceeds this
    // tiny package. The empty name makes an entry of 68 bytes, and the extra tail byte lifts the
    // index to 69 so that the count check passes and the name check is reached. With offset 1 and
    // length UINT64_MAX, a plain 64-bit sum wraps to 0 and would look as if it fitted.
    const struct {
        std::string_view name;
        Bytes bytes;
        std::string_view error;
    } cases[] = {
        {"shorter than a trailer", Bytes(15, 0), "truncated BXPK trailer"},
        {"index over 8 MiB", with([](auto&, auto& o) { o.index_size = 8'388'609; }), "BXPK index resource limit exceeded"},
        {"index before the package", with([](auto&, auto& o) { o.index_size = 1'000; }), "index outside input"},
        {"version 2", with([](auto&, auto& o) { o.version = 2; }), "unsupported container: need BXPK trailer tag 1 / KPXB"},
        {"tag KPXA", with([](auto&, auto& o) { o.tag = ascii("KPXA"); }), "unsupported container: need BXPK trailer tag 1 / KPXB"},
        {"count cannot fit (68 bytes)", [] {
             auto b = from_hex("00");
             // An entry takes 68 bytes plus its name, and a name has at least one byte, so 69 is
             // the minimum. Dropping one byte leaves 68 for a claimed count of 1, which must be
             // refused before the entry is parsed.
             auto entry = korvel_testkit::bxpk::index_entry("a", 1, 0);
             entry.pop_back();
             b.insert(b.end(), entry.begin(), entry.end());
             auto t = korvel_testkit::bxpk::trailer(1, 68);
             b.insert(b.end(), t.begin(), t.end());
             return b;
         }(), "member count cannot fit in index"},
        {"field cut short", with([](auto& m, auto& o) { m.name_length = 2; o.index_size = 69; }), "truncated binary field"},
        {"empty name", with([](auto& m, auto& o) { m.name.clear(); o.index_tail = from_hex("00"); }),
         "empty or oversized member name"},
        {"name of 1025 bytes", fat_name, "empty or oversized member name"},
        {"name not UTF-8", with([](auto& m, auto&) { m.name = from_hex("61ff"); }), "member name is not UTF-8"},
        {"duplicate name", BxpkBuilder().add("a", "1").add("a", "2").build(), "duplicate member name"},
        {"past the payload", with([](auto& m, auto&) { m.length = 2; }), "member a extends outside payload"},
        {"offset past the payload", with([](auto& m, auto&) { m.offset = 1; }), "member a extends outside payload"},
        {"offset plus length overflows", with([](auto& m, auto&) { m.offset = 1; m.length = UINT64_MAX; }),
         "member a extends outside payload"},
        {"leftover index bytes", with([](auto&, auto& o) { o.index_tail = from_hex("00"); }), "unconsumed BXPK index bytes"},
        {"overlap by one byte", overlapping, "overlapping BXPK members"},
        {"overlap listed out of order", overlapping_out_of_order, "overlapping BXPK members"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.bytes), c.error);
    }
    EXPECT_EQ(error_of(max_name), "(success)");
}

// Names chosen to fall into one slot of the duplicate check, as a hostile file could choose
// them: the check still finds a repeat, wherever it is, and takes every distinct name.
TEST(BxpkIndex, NamesSharingOneSlotAreStillCheckedForRepeats) {
    constexpr std::size_t count = 150;
    // The mask and the hash must match those of the reader's duplicate check for the names to
    // collide there. The expected results hold for any table, so this test stays green if the two
    // drift apart, but it then no longer exercises long runs of collisions.
    constexpr std::size_t mask = 511;  // the slots of a package of 150 names
    std::vector<std::string> names;
    const std::size_t slot = std::hash<std::string_view>{}("m0") & mask;
    // About one candidate in 512 lands in the wanted slot, so the loop tries roughly 77,000 names
    // to find 150. They are distinct because k never repeats, and "m0" is always the first one
    // kept.
    for (std::size_t k = 0; names.size() < count; ++k) {
        std::string name = "m" + std::to_string(k);
        if ((std::hash<std::string_view>{}(name) & mask) == slot) names.push_back(std::move(name));
    }
    // Puts names[repeated] at position repeat_at and leaves the other names in place. A repeat_at
    // equal to count matches no position, which gives the package without a repeat.
    const auto package = [&](std::size_t repeat_at, std::size_t repeated) {
        BxpkBuilder builder;
        for (std::size_t i = 0; i < count; ++i) builder.add(i == repeat_at ? names[repeated] : names[i], "x");
        return builder.build();
    };
    auto members = read(package(count, 0));
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(members->size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ((*members)[i].path, Path{names[i]});
    // The pairs place the repeat early, in the middle and at the very end, with the earlier copy
    // far away or directly before it. A search that gave up after a fixed number of colliding
    // slots would miss some of them.
    const struct {
        std::size_t at;
        std::size_t repeats;
    } repeats[] = {{10, 3}, {count - 1, 0}, {count - 1, 3}, {count - 1, count - 2}, {100, 99}};
    for (const auto& r : repeats) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(error_of(package(r.at, r.repeats)), "duplicate member name");
    }
}

// The smallest index that can hold one member, and the accepted side of the 68-byte refusal above.
// The payload is empty as well, so the package is just this entry and the trailer.
TEST(BxpkIndex, SixtyNineByteEntryWithAOneByteNameParses) {
    auto members = read(one_member(named("a", "")));
    ASSERT_TRUE(members) << members.error().message;
    EXPECT_EQ(members->size(), 1u);
}

TEST(BxpkIndex, MemberCountLimit) {
    // An index that claims 100,001 entries and is large enough to hold them.
    korvel_testkit::bxpk::PackageOptions options;
    options.count = 100'001;
    // 100,001 entries of 69 bytes make 6,900,069 bytes, which is below 8 MiB and enough for the
    // claimed count, so neither of those checks fires first. The entries are all zero and would
    // fail on their empty names if walked, so the expected message also shows that the count is
    // refused before any entry is read.
    options.index = Bytes(100'001 * 69, 0);
    BxpkBuilder builder;
    builder.options = options;
    EXPECT_EQ(error_of(builder.build()), "BXPK member/index resource limit exceeded");
}

// The list is flat and depth first: a package, then its members, then whatever follows the
// package. Code that walks it can rely on a parent coming before its contents.
TEST(BxpkNesting, MembersOfNestedPackagesFollowTheirPackage) {
    BxpkBuilder inner;
    inner.add("tileset.xml", "<?xml version=\"1.0\"?><Tileset/>").add("0_1_0_0.png", "tile");
    BxpkBuilder outer;
    outer.add("first", "1").add("sheet.bxp", inner.build()).add("last", "2");
    auto members = read(outer.build());
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(members->size(), 5u);
    EXPECT_EQ((*members)[1].path, Path{"sheet.bxp"});
    EXPECT_EQ((*members)[1].kind, BxpkMemberKind::Bxpk);
    // The extra parentheses are required: the preprocessor does not treat braces as grouping, so
    // the comma between the names would otherwise split the macro argument.
    EXPECT_EQ((*members)[2].path, (Path{"sheet.bxp", "tileset.xml"}));
    EXPECT_EQ((*members)[2].kind, BxpkMemberKind::Xml);
    // Offsets of nested members count from the start of the whole source, not of their own
    // package. Here "first" takes one byte, so sheet.bxp and its first member both start at 1.
    EXPECT_EQ((*members)[2].offset, (*members)[1].offset + inner.offset_of(0));
    EXPECT_EQ((*members)[3].path, (Path{"sheet.bxp", "0_1_0_0.png"}));
    EXPECT_EQ((*members)[4].path, Path{"last"});
}

// Paths share one table of names. A name seen while the list is still read (as the catalog's
// readers take them) stays valid however many names follow it.
TEST(BxpkMembers, NamesSeenDuringTheReadOutliveTheTablesGrowth) {
    BxpkBuilder builder;
    // The long suffix brings the names to more than 600,000 bytes in total, so storage that starts
    // small has to grow many times while the views are being collected.
    for (int i = 0; i < 3'000; ++i) builder.add("member-" + std::to_string(i) + std::string(200, 'x'), "z");
    const Bytes bytes = builder.build();
    MemorySource source(bytes);
    source::ReadAhead reads(source);
    std::vector<std::string_view> seen;
    // The callback keeps views, not copies. If the table moved its characters while growing, the
    // early views would dangle, and the comparison after the read would be reading released
    // memory.
    auto members = container::read_bxpk_members(reads, [&](std::size_t, const BxpkMember& m) { seen.push_back(m.path.back()); });
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(seen.size(), 3'000u);
    // Samples seven names, from 0 to 2994, so both the earliest views and late ones are compared
    // once the table has its final size.
    for (std::size_t i = 0; i < seen.size(); i += 499) {
        EXPECT_EQ(seen[i], "member-" + std::to_string(i) + std::string(200, 'x'));
        EXPECT_EQ((*members)[i].path, Path{std::string(seen[i])});
    }
}

// A path made from names of its own compares by its names with any other path or name list.
TEST(BxpkMembers, PathsOfTheirOwnCompareByTheirNames) {
    const MemberPath made{"sheet.bxp", "tileset.xml"};
    EXPECT_EQ(made, (Path{"sheet.bxp", "tileset.xml"}));
    // The child path is built in a different way from the literal one, so equality has to come
    // from the names and not from shared storage.
    EXPECT_EQ(MemberPath{"sheet.bxp"}.child("tileset.xml"), made);
    EXPECT_NE(MemberPath{"sheet.bxp"}, made);
    EXPECT_EQ(made.names(), (Path{"sheet.bxp", "tileset.xml"}));
    EXPECT_TRUE(MemberPath{}.empty());
    EXPECT_EQ(MemberPath(Path{}), MemberPath{});
}

TEST(BxpkNesting, EightLevelsReadNineAreRefusedOnTheirMember) {
    auto eight = read(korvel_testkit::bxpk::nested_packages(8));
    ASSERT_TRUE(eight) << eight.error().message;
    ASSERT_EQ(eight->size(), 8u);
    // The outermost package is level one and has no path element, being the source itself. Eight
    // levels therefore give the seven packages p2 to p8 plus the leaf.
    EXPECT_EQ(eight->back().path, (Path{"p2", "p3", "p4", "p5", "p6", "p7", "p8", "leaf"}));

    // The ninth package is still listed as a member, but it is not opened, so its leaf is absent
    // and the count stays at eight. The read as a whole succeeds, and the refusal is attached to
    // p9 with its full path.
    auto nine = read(korvel_testkit::bxpk::nested_packages(9));
    ASSERT_TRUE(nine) << nine.error().message;
    ASSERT_EQ(nine->size(), 8u);
    const BxpkMember& deepest = nine->back();
    EXPECT_EQ(deepest.path, (Path{"p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}));
    EXPECT_EQ(deepest.kind, BxpkMemberKind::Bxpk);
    ASSERT_EQ(deepest.problems.size(), 1u);
    EXPECT_EQ(deepest.problems[0].message, "BXPK nesting resource limit exceeded");
    EXPECT_EQ(deepest.problems[0].kind, VuveErrorKind::ResourceLimit);
    EXPECT_EQ(deepest.problems[0].path, deepest.path);
}

// A fault in a nested package does not stop the read: the package stays in the list with one
// problem, x and y are left out, and reading goes on with "after". The same wrong version on the
// outermost package is an error for the whole read.
TEST(BxpkNesting, DamagedNestedPackageKeepsItsRecordAndLosesItsContents) {
    BxpkBuilder inner;
    inner.add("x", "1").add("y", "2");
    inner.options.version = 3;
    BxpkBuilder outer;
    outer.add("sheet.bxp", inner.build()).add("after", "3");
    auto members = read(outer.build());
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(members->size(), 2u);
    ASSERT_EQ((*members)[0].problems.size(), 1u);
    const VuveError& problem = (*members)[0].problems[0];
    EXPECT_EQ(problem.path, Path{"sheet.bxp"});
    EXPECT_EQ(problem.kind, VuveErrorKind::Unsupported);
    EXPECT_EQ(problem.message, "unsupported container: need BXPK trailer tag 1 / KPXB");
    EXPECT_EQ((*members)[1].path, Path{"after"});
}

// The bytes match both an XML head and a package tail, and the tail must win. Testing the head
// first would report Xml and never open the package.
TEST(BxpkNesting, XmlHeadWithPackageTailIsANestedPackage) {
    Bytes looks_like_xml = ascii("<?xml");
    const Bytes trailer = korvel_testkit::bxpk::trailer(0, 0);
    looks_like_xml.insert(looks_like_xml.end(), trailer.begin(), trailer.end());
    auto members = read(BxpkBuilder().add("odd", looks_like_xml).build());
    ASSERT_TRUE(members);
    EXPECT_EQ((*members)[0].kind, BxpkMemberKind::Bxpk);
    // Its five leading bytes are payload of an empty package, which is allowed.
    EXPECT_TRUE((*members)[0].problems.empty());
}

TEST(BxpkNesting, AggregateIndexBudgetIsSharedAndNeverGivenBack) {
    // Two nested packages whose trailers each claim an 8 MiB index they do not hold: the first is
    // charged and then refused, and the charge stays spent, so the second no longer fits.
    const Bytes claims_8_mib = korvel_testkit::bxpk::trailer(0, 8'388'608);
    BxpkBuilder small;
    small.add("inside", "ok");
    BxpkBuilder outer;
    outer.add("a.bxp", claims_8_mib).add("b.bxp", claims_8_mib).add("c.bxp", small.build());
    auto members = read(outer.build());
    ASSERT_TRUE(members) << members.error().message;
    ASSERT_EQ(members->size(), 4u);
    ASSERT_EQ((*members)[0].problems.size(), 1u);
    EXPECT_EQ((*members)[0].problems[0].message, "index outside input");
    ASSERT_EQ((*members)[1].problems.size(), 1u);
    EXPECT_EQ((*members)[1].problems[0].message, "aggregate BXPK index resource limit exceeded");
    EXPECT_EQ((*members)[1].problems[0].path, Path{"b.bxp"});
    // Refusing b.bxp must not use up what remains of the budget: the 74-byte index of c.bxp (68
    // plus the six letters of "inside") still fits, and its member is listed.
    EXPECT_TRUE((*members)[2].problems.empty());
    EXPECT_EQ((*members)[3].path, (Path{"c.bxp", "inside"}));
}

TEST(BxpkNesting, TotalMemberLimitCountsEveryPackage) {
    BxpkBuilder nested;
    nested.add("n1", "1");
    BxpkBuilder full;
    full.add("sheet.bxp", nested.build());
    // With sheet.bxp and its n1 this makes 1 + 1 + 99,998 = 100,000 members. Short names keep the
    // outer index at about 7.4 million bytes, below the 8 MiB limit, which would otherwise be hit
    // first.
    for (int i = 0; i < 99'998; ++i) full.add("m" + std::to_string(i), Bytes{});
    auto exactly = read(full.build());
    ASSERT_TRUE(exactly) << exactly.error().message;
    EXPECT_EQ(exactly->size(), 100'000u);

    // The outer package now has 100,000 entries of its own, and only the nested n1 takes the total
    // to 100,001. Unlike damage in a nested package, passing the total ends the whole read.
    full.add("one-more", Bytes{});
    EXPECT_EQ(error_of(full.build()), "total member resource limit exceeded");
}

// A failing or changing source says nothing about one package, so it must come back as the error
// of the read and not as a problem on sheet.bxp. The nested package is there so that the two could
// be confused.
TEST(BxpkMembers, SourceFailuresEndTheWholeRead) {
    BxpkBuilder inner;
    inner.add("x", "1");
    MemorySource source(BxpkBuilder().add("sheet.bxp", inner.build()).build());
    source.fail_reads(vuve_error(VuveErrorKind::Io, "disk gone"));
    auto members = container::read_bxpk_members(source);
    ASSERT_FALSE(members);
    EXPECT_EQ(members.error().kind, VuveErrorKind::Io);

    // Clears the injected failure before the source is used again; otherwise the Io error would
    // still be in force for the second read.
    source.fail_reads(std::nullopt);
    source.change_after_checks(4);
    auto changed = container::read_bxpk_members(source);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace container_test
