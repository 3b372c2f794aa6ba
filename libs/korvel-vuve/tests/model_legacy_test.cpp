// Legacy model resources read by name over the project's byte source.

#include "korvel_vuve/model/legacy.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace korvel_zres {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// Error. With it a failed comparison shows the kind as its number and the message as text, in
// place of a raw byte dump.
inline void PrintTo(const Error& e, std::ostream* out) {
    *out << "{kind " << static_cast<int>(e.kind) << ", \"" << e.message << "\"}";
}
}  // namespace korvel_zres

namespace korvel_vuve::model::legacy {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_zres::ErrorKind;
namespace zres = korvel_testkit::zres;

const korvel_zres::Cancel never = [] { return false; };
// Asks for the largest budgets that clamp_budgets grants, so a case that passes roomy is not meant
// to end on a budget.
const korvel_zres::Budgets roomy = korvel_zres::clamp_budgets(UINT64_MAX, UINT64_MAX);

// A file with 40 bytes in front of a store holding Settings.bin, Export.bin (wrapped) and Other.
struct Project {
    Bytes file;
    BxpkMember member;
    // Stored as it is, so 150 bytes count both as encoded and as decoded size. The budget cases
    // further down depend on this number.
    Bytes settings = zres::settings_bin({.length = 150});
    // 3,002 bytes. The store holds the result of zres::wrapped on them, while the tests expect
    // exactly these bytes back, so a read has to undo the wrapping.
    Bytes exported = ascii(std::string(3000, 'e') + "nd");

    // The default member initializers have run before this body, so settings and exported are
    // already filled when they go into the store.
    Project() {
        zres::StoreBuilder b;
        b.add("Settings.bin", settings).add("EXPORT.BIN", zres::wrapped(exported)).add("Other", ascii("60 bytes"));
        // Three named entries and these 40 make the 43 that the inventory test counts. They also
        // give the request of 32 names real entries to find, r0 to r31.
        for (int i = 0; i < 40; ++i) b.add("r" + std::to_string(i), ascii("x"));
        const Bytes store = b.build();
        // The 40 leading bytes keep file offsets and store offsets apart: a reader that forgot to
        // add the member's offset would start in the 0xEE filler.
        file.assign(40, 0xEE);
        file.insert(file.end(), store.begin(), store.end());
        member.path = {"model.vuve"};
        member.offset = 40;
        member.length = store.size();
        member.kind = BxpkMemberKind::Zres;
    }
};

std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(LegacyResources, ReadsNamesInRequestOrderWithTheInventory) {
    Project p;
    MemorySource source(p.file);
    SourceAdapter adapter(source);
    // Both names differ in case from the stored ones, EXPORT.BIN and Settings.bin, so this also
    // shows that matching ignores ASCII case.
    const auto read = read_named_resources(adapter, p.member, names({"Export.bin", "settings.bin"}), never, roomy);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->inventory.size(), 43u);
    // The offsets are positions in the file, not in the store: the first resource begins where the
    // member does, at 40, and ends at 190.
    EXPECT_EQ(read->inventory[0], (korvel_zres::Entry{"Settings.bin", 40, 40 + 150, korvel_zres::ResourceKind::Settings}));
    // The results follow the request, not the store: Export.bin comes first although it is entry 1
    // of the inventory, and the number beside the bytes is that inventory index.
    EXPECT_EQ(read->resources, (std::vector<FoundResource>{{p.exported, 1}, {p.settings, 0}}));
    EXPECT_FALSE(adapter.last_failure());
}

TEST(LegacyResources, RequestChecksComeFirst) {
    Project p;
    struct Case {
        std::string_view name;
        std::vector<std::string> names;
        korvel_zres::Error error;
    };
    std::vector<std::string> thirty_three;
    // r0 to r32 all exist in the store, so the count alone can be the reason for the refusal.
    for (int i = 0; i < 33; ++i) thirty_three.push_back("r" + std::to_string(i));
    const Case cases[] = {
        {"33 names", thirty_three, {ErrorKind::ResourceLimit, "ZRES resource request count exceeded"}},
        {"an empty name", {"Settings.bin", ""}, {ErrorKind::ResourceLimit, "invalid or oversized ZRES resource request name"}},
        {"a name of 512 bytes", {std::string(512, 'n')},
         {ErrorKind::ResourceLimit, "invalid or oversized ZRES resource request name"}},
    };
    for (const auto& c : cases) {
        // A new source for each case starts its read counter at zero, which the check for no reads
        // at all relies on.
        MemorySource source(p.file);
        SourceAdapter adapter(source);
        EXPECT_EQ(read_named_resources(adapter, p.member, c.names, never, roomy).error(), c.error) << c.name;
        EXPECT_EQ(source.read_calls(), 0u) << c.name;
    }
    MemorySource source(p.file);
    SourceAdapter adapter(source);
    // Without r32 the list has 32 names, the largest request that is accepted.
    thirty_three.pop_back();
    const auto thirty_two = read_named_resources(adapter, p.member, thirty_three, never, roomy);
    ASSERT_TRUE(thirty_two) << thirty_two.error().message;
    EXPECT_EQ(thirty_two->resources.size(), 32u);
    // At 511 bytes the name passes the length check and gets as far as the lookup, which reports
    // it missing; one byte more is refused above before any read.
    EXPECT_EQ(read_named_resources(adapter, p.member, std::vector{std::string(511, 'n')}, never, roomy).error().message,
              "missing ZRES resource " + std::string(511, 'n'));
}

TEST(LegacyResources, NamesBudgetsAndTheMemberRange) {
    Project p;
    MemorySource source(p.file);
    SourceAdapter adapter(source);
    struct Case {
        std::vector<std::string> names;
        korvel_zres::Budgets budgets;
        korvel_zres::Error error;
    };
    // The trailing space is not trimmed, and two spellings of one name count as a duplicate. An
    // encoded budget of 155 leaves 5 bytes after the 150 of Settings.bin, too few for the 8 of
    // Other. A decoded budget of 149 is one byte short of Settings.bin alone.
    const Case cases[] = {
        {{"Export.bin "}, roomy, {ErrorKind::Missing, "missing ZRES resource Export.bin "}},
        {{"Settings.bin", "SETTINGS.bin"}, roomy, {ErrorKind::Malformed, "duplicate ZRES resource request"}},
        {{"Settings.bin", "Other"}, {155, 1000},
         {ErrorKind::ResourceLimit, "ZRES resource \"Other\": ZRES cumulative encoded budget exhausted"}},
        {{"Settings.bin"}, {1'024, 149},
         {ErrorKind::ResourceLimit, "ZRES resource \"Settings.bin\": ZRES cumulative decoded budget exhausted"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_named_resources(adapter, p.member, c.names, never, c.budgets).error(), c.error) << c.names[0];

    BxpkMember overflowing = p.member;
    // The store is longer than 5 bytes, so offset plus length would pass the 64-bit maximum. That
    // has to be reported as an overflow and not wrap round to a small end.
    overflowing.offset = UINT64_MAX - 5;
    EXPECT_EQ(read_named_resources(adapter, overflowing, names({"Other"}), never, roomy).error(),
              (korvel_zres::Error{ErrorKind::Malformed, "legacy member range overflow"}));
    BxpkMember short_member = p.member;
    // The file still holds the last byte of the store, but the member now ends before it. The
    // trailer is therefore expected at the end given by the member's length, not at the end of the
    // file.
    short_member.length -= 1;
    EXPECT_EQ(read_named_resources(adapter, short_member, names({"Other"}), never, roomy).error().message, "need ZRES trailer");
}

TEST(LegacyResources, CancellationAndTheSourceAtTheEnd) {
    Project p;
    MemorySource source(p.file);
    SourceAdapter adapter(source);
    std::uint64_t asked = 0;
    // The comma expression counts each question and then answers no, so asked ends as the number
    // of questions in one complete read.
    ASSERT_TRUE(read_named_resources(adapter, p.member, names({"Other"}), [&] { return ++asked, false; }, roomy));
    // Answering yes only to the last question leaves every ZRES step done.
    std::uint64_t count = 0;
    // Compares with == so that only the final question is answered yes. This relies on an
    // identical request asking the same number of questions each time.
    const auto last = read_named_resources(adapter, p.member, names({"Other"}), [&] { return ++count == asked; }, roomy);
    EXPECT_EQ(last.error(), (korvel_zres::Error{ErrorKind::Cancelled, std::string(loading_canceled_text)}));

    // The project file changes after everything was read: the final check fails, and the
    // adapter keeps the project's own failure.
    source.reset_counters();
    ASSERT_TRUE(read_named_resources(adapter, p.member, names({"Other"}), never, roomy));
    // The counters were reset just before the read above, so this is the number of checks for one
    // read. Letting one fewer pass makes exactly the last one fail.
    const std::uint64_t checks = source.check_calls();
    source.change_after_checks(checks - 1);
    const auto changed = read_named_resources(adapter, p.member, names({"Other"}), never, roomy);
    EXPECT_EQ(changed.error(), (korvel_zres::Error{ErrorKind::SourceChanged, std::string(MemorySource::changed_text)}));
    // Asserted before the dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(adapter.last_failure());
    EXPECT_EQ(adapter.last_failure()->kind, VuveErrorKind::SourceChanged);
}

TEST(LegacyResources, AdapterNeverLendsAndKeepsTheLatestFailure) {
    MemorySource source(Bytes(100, 1));
    SourceAdapter adapter(source);
    // The range 0 to 10 lies well within the 100 bytes, so the refusal is not about bounds.
    EXPECT_FALSE(adapter.borrow(0, 10));
    // Ten bytes from offset 95 would run to 105, past the 100 that the source holds.
    Bytes buffer(10);
    // A read the byte source refuses with a kind of its own is an Io failure to the ZRES readers.
    EXPECT_EQ(adapter.read_at(95, buffer).error(), (korvel_zres::Error{ErrorKind::Io, "memory read outside source range"}));
    // The adapter keeps the kind the source gave, Malformed, although the caller was handed Io.
    // Code that needs the real cause has to ask last_failure.
    EXPECT_EQ(adapter.last_failure()->kind, VuveErrorKind::Malformed);
    source.set_changed(true);
    EXPECT_EQ(adapter.check().error().kind, ErrorKind::SourceChanged);
    // The failed check has replaced the failed read from before: only one failure is held.
    EXPECT_EQ(adapter.last_failure()->message, MemorySource::changed_text);
    EXPECT_EQ(adapter.last_failure()->kind, VuveErrorKind::SourceChanged);
}

TEST(LegacyResources, MemberHeldInABxcnStream) {
    Project p;
    // Cuts the store out from behind its 40 leading bytes, because here the container and not a
    // file offset says where it lies.
    const Bytes store(p.file.begin() + 40, p.file.end());
    korvel_testkit::bxcn::BxcnBuilder b(512);
    korvel_testkit::bxcn::MtdBuilder mtd;
    mtd.title("Model", "");
    b.add_item({.id = {0xA0}, .members = {{.tag = "MTD", .bytes = mtd.build()}, {.tag = "TL1", .bytes = store}}});
    MemorySource source(b.finish());
    const auto opened = bxcn::open_source(source);
    ASSERT_TRUE(opened) << opened.error().diagnostic_text();
    const BxpkMember& held = opened->members.back();
    // Makes sure that the member really is held in a stream; with a plain byte range the read
    // below would prove nothing new.
    ASSERT_EQ(held.location.tag, MemberLocation::Tag::BxcnStream);
    SourceAdapter adapter(source);
    const auto read = read_named_resources(adapter, held, names({"Settings.bin"}), never, roomy);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->resources[0].bytes, p.settings);
}

TEST(LegacyResources, MetadataReadersWayIn) {
    Project p;
    MemorySource source(p.file);
    const NeverCancelled never_cancelled;
    // Both budgets, 1,024 encoded and 200 decoded, leave room for the 150 bytes of Settings.bin.
    const auto read = read_resources(source, p.member, names({"Settings.bin"}), never_cancelled, {1'024, 200});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->resources[0].bytes.size(), 150u);

    // The request's own failures come as VUVe failures without a path; the store's keep their code.
    const auto twice = read_resources(source, p.member, names({"Other", "other"}), never_cancelled, roomy);
    // std::get throws when the variant holds the other alternative, so each of these lines checks
    // the type of the failure as well as its value.
    EXPECT_EQ(std::get<VuveError>(twice.error()), vuve_error(VuveErrorKind::Malformed, "duplicate ZRES resource request"));
    const auto missing = read_resources(source, p.member, names({"Metadata.xml"}), never_cancelled, roomy);
    EXPECT_EQ(std::get<korvel_zres::Error>(missing.error()),
              (korvel_zres::Error{ErrorKind::Missing, "missing ZRES resource Metadata.xml"}));
    // The flag is set before the call, so the very first question is answered yes.
    std::atomic<bool> flag{true};
    const FlagProbe canceled(flag);
    const auto stopped = read_resources(source, p.member, names({"Other"}), canceled, roomy);
    EXPECT_EQ(std::get<korvel_zres::Error>(stopped.error()),
              (korvel_zres::Error{ErrorKind::Cancelled, "ZRES loading canceled"}));
}

TEST(LegacyResources, ZresFailureKeepsTheKindOfTheSameName) {
    // Each pair is written out because the two enums are separate types. A kind mapped to a
    // different counterpart fails here, with the number of the ZRES kind in the output.
    const std::pair<ErrorKind, VuveErrorKind> kinds[] = {
        {ErrorKind::Missing, VuveErrorKind::Missing},         {ErrorKind::Malformed, VuveErrorKind::Malformed},
        {ErrorKind::Unsupported, VuveErrorKind::Unsupported}, {ErrorKind::ResourceLimit, VuveErrorKind::ResourceLimit},
        {ErrorKind::Cancelled, VuveErrorKind::Cancelled},     {ErrorKind::Io, VuveErrorKind::Io},
        {ErrorKind::SourceChanged, VuveErrorKind::SourceChanged},
    };
    for (const auto& [zres_kind, vuve_kind] : kinds)
        EXPECT_EQ(zres_failure({zres_kind, "text"}), vuve_error(vuve_kind, "text")) << static_cast<int>(zres_kind);
}

}  // namespace
}  // namespace korvel_vuve::model::legacy
