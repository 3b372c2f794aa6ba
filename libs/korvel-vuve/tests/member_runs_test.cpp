// A file's own members read in runs by several workers: the list, the failures and the limits are
// those of a reading in order, a change of the source during any worker's read fails the reading,
// and the documents kept by the workers are read from memory afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "korvel_base/result.hpp"
#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/near_limit_package.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/source/read_ahead.hpp"

namespace member_runs_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_testkit::bxpk::BxpkBuilder;
using namespace korvel_vuve;

constexpr std::string_view changed_text = "threaded source changed";

// Bytes in memory read as a file is: in batches, from several threads at once. It notes which
// threads read it, and can change while its n-th batch read is made: from then on every check
// fails, and that read and every later one hand out other bytes than those opened.
class ThreadedSource final : public source::ByteSource {
public:
    explicit ThreadedSource(Bytes bytes, std::optional<std::uint64_t> change_at = std::nullopt)
        : bytes_(std::move(bytes)), change_at_(change_at) {}

    std::uint64_t len() const override { return bytes_.size(); }
    VuveResult<void> ensure_unchanged() const override {
        if (changed_.load()) return std::unexpected(vuve_error(VuveErrorKind::SourceChanged, std::string(changed_text)));
        return {};
    }
    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        TRY(ensure_unchanged());
        TRY(read_in_batch(offset, buffer));
        return ensure_unchanged();
    }
    bool reads_in_batches() const override { return true; }
    bool reads_from_threads() const override { return true; }
    VuveResult<void> read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset)
            return std::unexpected(vuve_error(VuveErrorKind::Malformed, "read outside the bytes"));
        const std::uint64_t n = batch_reads_.fetch_add(1);
        if (change_at_ && n >= *change_at_) changed_.store(true);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        if (changed_.load())
            for (auto& byte : buffer) byte = static_cast<std::uint8_t>(~byte);
        std::lock_guard lock(mutex_);
        readers_.insert(std::this_thread::get_id());
        return {};
    }

    std::uint64_t batch_reads() const { return batch_reads_.load(); }
    std::size_t reader_threads() const {
        std::lock_guard lock(mutex_);
        return readers_.size();
    }

private:
    const Bytes bytes_;
    const std::optional<std::uint64_t> change_at_;
    mutable std::atomic<bool> changed_{false};
    mutable std::atomic<std::uint64_t> batch_reads_{0};
    mutable std::mutex mutex_;
    mutable std::set<std::thread::id> readers_;
};

container::MemberReading in_runs(std::size_t workers) {
    container::MemberReading reading;
    reading.workers = workers;
    reading.parallel_from_bytes = 0;
    return reading;
}

// A sheet package of `tiles` tiles.
Bytes sheet(std::size_t tiles) {
    BxpkBuilder sheet;
    sheet.add("tileset.xml", "<?xml version=\"1.0\"?><Tileset/>");
    for (std::size_t t = 0; t < tiles; ++t)
        sheet.add("0_1_" + std::to_string(t) + "_0.png", korvel_testkit::vuve::png_bytes());
    return sheet.build();
}

BxpkBuilder& add_small(BxpkBuilder& package, std::string_view prefix, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) package.add(std::string(prefix) + std::to_string(i), "s");
    return package;
}

struct Case {
    std::string_view name;
    Bytes bytes;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        BxpkBuilder top;
        for (int p = 0; p < 9; ++p) {
            top.add("sheet" + std::to_string(p) + ".bxp", sheet(30 + 7 * p));
            top.add("layout" + std::to_string(p) + ".xml", "<?xml version=\"1.0\"?><PublisherItem/>");
        }
        top.add("index.xml", "<?xml version=\"1.0\"?><Metadata/>");
        out.push_back({"sheets", top.build()});
    }
    {
        // Damaged packages at the start, in the middle and at the end of the file, one of them
        // inside a sound package.
        BxpkBuilder bad_version;
        bad_version.add("x", "1");
        bad_version.options.version = 2;
        BxpkBuilder holding_damage;
        holding_damage.add("inner.bxp", bad_version.build()).add("after", "a");
        BxpkBuilder top;
        top.add("first.bxp", bad_version.build()).add("a.bxp", sheet(20));
        top.add("nested.bxp", korvel_testkit::bxpk::nested_packages(9)).add("holding.bxp", holding_damage.build());
        top.add("b.bxp", sheet(20)).add("last.bxp", korvel_testkit::bxpk::trailer(3, 500));
        out.push_back({"damaged", top.build()});
    }
    {
        // Two nested packages that claim 8 MiB indexes each: the second no longer fits the
        // aggregate budget once the first is charged, though each worker alone would take it.
        const Bytes claims_8_mib = korvel_testkit::bxpk::trailer(0, 8'388'608);
        BxpkBuilder top;
        add_small(top, "x", 3).add("a.bxp", claims_8_mib);
        add_small(top, "y", 3).add("b.bxp", claims_8_mib).add("c.bxp", sheet(5));
        add_small(top, "z", 3);
        out.push_back({"aggregate budget", top.build()});
    }
    {
        // 100,000 records in all, reached only with the runs before the last counted in; then
        // one more, which fails the whole reading in the file's own package.
        BxpkBuilder nested;
        for (int i = 0; i < 49'990; ++i) nested.add("n" + std::to_string(i), Bytes{});
        BxpkBuilder full;
        full.add("one.bxp", nested.build()).add("two.bxp", nested.build());
        add_small(full, "s", 18);
        out.push_back({"member limit reached", full.build()});
        full.add("one-more", Bytes{});
        out.push_back({"member limit passed", full.build()});
    }
    {
        // Over the limit inside a nested package: it is dropped with the failure on its record,
        // also when it is the file's last member and no member after it tells of the drop.
        BxpkBuilder nested;
        for (int i = 0; i < 60'000; ++i) nested.add("n" + std::to_string(i), Bytes{});
        BxpkBuilder top;
        top.add("one.bxp", nested.build());
        add_small(top, "x", 4).add("two.bxp", nested.build());
        out.push_back({"member limit in the last package", top.build()});
        add_small(top, "y", 4);
        out.push_back({"member limit in a package", top.build()});
    }
    return out;
}

std::string outcome(const VuveResult<std::vector<BxpkMember>>& members) {
    if (members) return std::to_string(members->size()) + " members";
    return std::string(kind_name(members.error().kind)) + ": " + members.error().message;
}

TEST(MemberRuns, ReadTheSameListAndFailuresAsInOrder) {
    for (const Case& c : cases()) {
        MemorySource memory(c.bytes);
        const auto expected = container::read_bxpk_members(memory);
        for (std::size_t workers : {2u, 3u, 5u, 8u}) {
            ThreadedSource threaded(c.bytes);
            source::ReadAhead reads(threaded);
            const auto members = container::read_bxpk_members(reads, in_runs(workers));
            ASSERT_EQ(outcome(members), outcome(expected)) << c.name << ", " << workers << " workers";
            if (expected) EXPECT_TRUE(*members == *expected) << c.name << ", " << workers << " workers";
            else EXPECT_EQ(members.error(), expected.error()) << c.name << ", " << workers << " workers";
            EXPECT_GT(threaded.reader_threads(), 1u) << c.name << ", " << workers << " workers";
        }
    }
}

// Every member's index and path, as told: what was noted of members that were dropped afterwards
// is forgotten.
class AllNotes final : public container::MemberNotes {
public:
    std::vector<std::pair<std::size_t, std::string>> noted;

    std::unique_ptr<MemberNotes> fresh() const override { return std::make_unique<AllNotes>(); }
    void note(std::size_t index, const BxpkMember& member) override {
        while (!noted.empty() && noted.back().first >= index) noted.pop_back();
        noted.emplace_back(index, joined(member.path));
    }
    void complete(std::size_t size) override {
        while (!noted.empty() && noted.back().first >= size) noted.pop_back();
    }
    void append(MemberNotes&& later, std::size_t offset) override {
        for (auto& [index, path] : static_cast<AllNotes&>(later).noted) noted.emplace_back(index + offset, std::move(path));
    }

    static std::string joined(const MemberPath& path) {
        std::string out;
        for (const std::string_view name : path) out.append(name).push_back('/');
        return out;
    }
    static std::vector<std::pair<std::size_t, std::string>> of(const std::vector<BxpkMember>& members) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (std::size_t i = 0; i < members.size(); ++i) out.emplace_back(i, joined(members[i].path));
        return out;
    }
};

TEST(MemberRuns, NotesTakenAsTheRecordsAreMadeAreThoseOfTheFinishedList) {
    for (const Case& c : cases()) {
        for (std::size_t workers : {1u, 3u, 8u}) {
            for (const bool refuse_second : {false, true}) {
                container::MemberReading reading = in_runs(workers);
                AllNotes notes;
                reading.notes = &notes;
                std::atomic<std::size_t> asked{0};
                if (refuse_second)
                    reading.spawner = std::make_shared<korvel_base::RefusingSpawner>(
                        EAGAIN, [&](std::string_view) { return ++asked == 2; });
                ThreadedSource threaded(c.bytes);
                source::ReadAhead reads(threaded);
                const auto members = container::read_bxpk_members(reads, reading);
                if (!members) continue;  // a failed reading hands out no list to note
                EXPECT_EQ(notes.noted, AllNotes::of(*members))
                    << c.name << ", " << workers << " workers" << (refuse_second ? ", second refused" : "");
            }
        }
    }
}

// Limits at their boundaries, in a project of one sheet whose package holds its tile set of three
// pages and then many empty members. Five members come before the sheet package: index.xml, a
// pad that makes the file one that workers read, and three small ones.
const std::string sheet_id = korvel_testkit::vuve::guid_text(1);
constexpr std::size_t in_front_of_sheet = 5;

BxpkBuilder& add_empty(BxpkBuilder& package, std::string_view prefix, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) package.add(std::string(prefix) + std::to_string(i), Bytes{});
    return package;
}

// An index entry takes 68 bytes besides its name.
constexpr std::uint64_t entry_bytes(std::uint64_t name_bytes) { return 68 + name_bytes; }

// Empty members whose entries take exactly `index_bytes`, with names of up to 1024 bytes so
// that few members are needed.
BxpkBuilder& add_index_bytes(BxpkBuilder& package, std::uint64_t index_bytes) {
    const std::uint64_t count = (index_bytes + entry_bytes(1024) - 1) / entry_bytes(1024);
    std::uint64_t names = index_bytes - entry_bytes(0) * count;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t length = names / (count - i);
        names -= length;
        std::string name = "f" + std::to_string(i) + "-";
        name.resize(length, 'x');
        package.add(name, Bytes{});
    }
    return package;
}

// The index size a package's trailer gives.
std::uint64_t index_size_of(const Bytes& package) {
    const std::size_t at = package.size() - 12;
    return std::uint64_t{package[at]} | std::uint64_t{package[at + 1]} << 8 | std::uint64_t{package[at + 2]} << 16 |
           std::uint64_t{package[at + 3]} << 24;
}

// The sheet package: its tile set, `empty` empty members, and `inner` last when there is one.
Bytes sheet_package(std::size_t empty, const std::optional<Bytes>& inner = std::nullopt) {
    BxpkBuilder sheet;
    sheet.add("tileset.xml", korvel_testkit::vuve::tileset_xml(3));
    add_empty(sheet, "e", empty);
    if (inner) sheet.add("inner.bxp", *inner);
    return sheet.build();
}

Bytes empty_package(std::size_t empty) {
    BxpkBuilder package;
    return add_empty(package, "e", empty).build();
}

// The file's package: index.xml naming the sheet, the pad, `first` when there is one, three small
// members, the sheet package and `after` small members.
Bytes sheet_project(const Bytes& sheet, std::size_t after = 0, const std::optional<Bytes>& first = std::nullopt) {
    korvel_testkit::vuve::IndexXml index;
    index.item(sheet_id, "Sheet");
    BxpkBuilder top;
    top.add("index.xml", index.text()).add("pad", Bytes(std::size_t{2} << 20, 0));
    if (first) top.add("first.bxp", *first);
    add_small(top, "a", in_front_of_sheet - 2);
    top.add(sheet_id + ".bxp", sheet);
    add_small(top, "b", after);
    return top.build();
}

struct LimitCase {
    std::string name;
    Bytes bytes;
    std::string outcome;                // of the member reading
    std::string problems;               // every member's, as "path: message"
    std::optional<std::size_t> pages;   // listed for the sheet; none when the opening fails
};

std::vector<LimitCase> limit_cases() {
    constexpr std::size_t limit = container::limits::total_members;
    const std::string overrun = "total member resource limit exceeded";
    const std::string sheet_path = sheet_id + ".bxp";
    // Records up to the sheet package's tile set, the package's own included.
    constexpr std::size_t through_tileset = in_front_of_sheet + 2;
    std::vector<LimitCase> out;
    // The sheet package ends at the limit, or its last member would be one past it: the package
    // is then listed with nothing of its contents, so the sheet has no tile set and one page.
    out.push_back({"in the sheet package, at the limit", sheet_project(sheet_package(limit - through_tileset)),
                   std::to_string(limit) + " members", "", 3});
    out.push_back({"in the sheet package, one past", sheet_project(sheet_package(limit - through_tileset + 1)),
                   std::to_string(in_front_of_sheet + 1) + " members", sheet_path + ": " + overrun, 1});
    out.push_back({"in the sheet package, one past, members after",
                   sheet_project(sheet_package(limit - through_tileset + 1), 4),
                   std::to_string(in_front_of_sheet + 1 + 4) + " members", sheet_path + ": " + overrun, 1});
    // The file's own last member is the 100,000th record, or the 100,001st: the opening fails.
    out.push_back({"in the file's package, at the limit", sheet_project(sheet_package(limit - through_tileset - 4), 4),
                   std::to_string(limit) + " members", "", 3});
    out.push_back({"in the file's package, one past", sheet_project(sheet_package(limit - through_tileset - 3), 4),
                   "ResourceLimit: " + overrun, "", std::nullopt});
    // A package inside the sheet package: only it loses its contents; the tile set stays.
    {
        const std::size_t through_inner = through_tileset + 1;
        out.push_back({"two deep, at the limit", sheet_project(sheet_package(0, empty_package(limit - through_inner))),
                       std::to_string(limit) + " members", "", 3});
        out.push_back({"two deep, one past", sheet_project(sheet_package(0, empty_package(limit - through_inner + 1))),
                       std::to_string(through_inner) + " members", sheet_path + "/inner.bxp: " + overrun, 3});
    }
    // The aggregate index budget: the file's index, a package of an 8 MiB index in front of the
    // sheet package, and the sheet package's index use all of it, or one byte more.
    {
        BxpkBuilder eight_mib;
        add_index_bytes(eight_mib, container::limits::index_bytes);
        const Bytes first = eight_mib.build();
        const Bytes shape = sheet_project(Bytes{}, 0, first);
        const std::uint64_t sheet_index =
            container::limits::aggregate_index_bytes - index_size_of(shape) - container::limits::index_bytes;
        for (const std::uint64_t extra : {0u, 1u}) {
            BxpkBuilder sheet;
            sheet.add("tileset.xml", korvel_testkit::vuve::tileset_xml(3));
            add_index_bytes(sheet, sheet_index + extra - entry_bytes(std::string_view("tileset.xml").size()));
            // The file's members up to the sheet package's own record, the first package's included.
            const std::size_t members = in_front_of_sheet + 1 + eight_mib.size() + 1;
            if (extra == 0) {
                out.push_back({"aggregate index budget used exactly", sheet_project(sheet.build(), 0, first),
                               std::to_string(members + sheet.size()) + " members", "", 3});
            } else {
                out.push_back({"aggregate index budget missed by one byte", sheet_project(sheet.build(), 0, first),
                               std::to_string(members) + " members",
                               sheet_path + ": aggregate BXPK index resource limit exceeded", 1});
            }
        }
    }
    return out;
}

std::string problems_of(const std::vector<BxpkMember>& members) {
    std::string out;
    for (const BxpkMember& member : members) {
        for (const VuveError& problem : member.problems) {
            if (!out.empty()) out += "; ";
            for (std::size_t i = 0; i < problem.path.size(); ++i) out += (i > 0 ? "/" : "") + problem.path[i];
            out += ": " + problem.message;
        }
    }
    return out;
}

TEST(MemberRuns, LimitsAtTheirBoundariesHoldAsInOrder) {
    for (const LimitCase& c : limit_cases()) {
        SCOPED_TRACE(c.name);
        MemorySource memory(c.bytes);
        const auto in_order = container::read_bxpk_members(memory);
        ASSERT_EQ(outcome(in_order), c.outcome);
        if (in_order) EXPECT_EQ(problems_of(*in_order), c.problems);
        for (const std::size_t workers : {2u, 3u, 8u}) {
            ThreadedSource threaded(c.bytes);
            source::ReadAhead reads(threaded);
            const auto members = container::read_bxpk_members(reads, in_runs(workers));
            ASSERT_EQ(outcome(members), c.outcome) << workers << " workers";
            if (in_order) EXPECT_TRUE(*members == *in_order) << workers << " workers";
            else EXPECT_EQ(members.error(), in_order.error()) << workers << " workers";
            EXPECT_GT(threaded.reader_threads(), 1u) << workers << " workers";
        }

        // What the listing shows: an opening in order, and one whose members the workers read.
        const auto listed = bxcn::open_source(memory);
        ThreadedSource threaded(c.bytes);
        const auto by_workers = bxcn::open_source(threaded);
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(threaded.reader_threads(), 1u);
        }
        if (!c.pages) {
            ASSERT_FALSE(listed);
            ASSERT_FALSE(by_workers);
            EXPECT_EQ(listed.error(), in_order.error());
            EXPECT_EQ(by_workers.error(), listed.error());
            continue;
        }
        ASSERT_TRUE(listed) << listed.error().message;
        ASSERT_TRUE(by_workers) << by_workers.error().message;
        EXPECT_TRUE(listed->members == *in_order);
        EXPECT_EQ(listed->entries.size(), *c.pages);
        korvel_testkit::vuve::expect_same_opening(*by_workers, *listed);
    }
}

TEST(MemberRuns, SmallFilesAndSourcesThatKeepToOneThreadAreReadInOrder) {
    const Bytes bytes = cases().front().bytes;
    {
        ThreadedSource threaded(bytes);
        source::ReadAhead reads(threaded);
        container::MemberReading reading;
        reading.workers = 4;  // the file is far below the default size for workers
        ASSERT_TRUE(container::read_bxpk_members(reads, reading));
        EXPECT_EQ(threaded.reader_threads(), 1u);
    }
    MemorySource memory(bytes);
    source::ReadAhead reads(memory);
    const auto members = container::read_bxpk_members(reads, in_runs(4));
    ASSERT_TRUE(members) << members.error().message;
    EXPECT_EQ(*members, *container::read_bxpk_members(memory));
}

TEST(MemberRuns, RunsWhoseWorkersCannotStartAreReadInOrder) {
    for (const Case& c : cases()) {
        MemorySource memory(c.bytes);
        const auto expected = container::read_bxpk_members(memory);
        for (std::size_t refused : {0u, 1u, 3u}) {
            // Refuses the worker of the run `refused` (or every worker, when 0).
            std::atomic<std::size_t> asked{0};
            auto refusing = std::make_shared<korvel_base::RefusingSpawner>(EAGAIN, [&](std::string_view name) {
                EXPECT_EQ(name, "korvel-members");
                return refused == 0 || ++asked == refused;
            });
            container::MemberReading reading = in_runs(4);
            reading.spawner = refusing;
            ThreadedSource threaded(c.bytes);
            source::ReadAhead reads(threaded);
            const auto members = container::read_bxpk_members(reads, reading);
            ASSERT_EQ(outcome(members), outcome(expected)) << c.name << ", refused " << refused;
            if (expected) {
                EXPECT_TRUE(*members == *expected) << c.name << ", refused " << refused;
            }
            EXPECT_FALSE(refusing->refused().empty());
            if (refused == 0) {
                EXPECT_EQ(threaded.reader_threads(), 1u) << c.name;
            }
        }
    }
}

TEST(MemberRuns, AChangeDuringAnyWorkersReadFailsTheReading) {
    // Several times a worker's window, so that the file is read several times even when one
    // worker takes every run before the others start.
    BxpkBuilder top;
    for (int p = 0; p < 160; ++p) top.add("sheet" + std::to_string(p) + ".bxp", sheet(250));
    const Bytes bytes = top.build();
    ASSERT_GT(bytes.size(), 6 * source::limits::read_ahead_bytes);
    ThreadedSource probe(bytes);
    source::ReadAhead probe_reads(probe);
    ASSERT_TRUE(container::read_bxpk_members(probe_reads, in_runs(4)));
    const std::uint64_t reads_made = probe.batch_reads();
    ASSERT_GT(reads_made, 4u);
    for (std::uint64_t during = 0; during < 2 * reads_made; ++during) {
        ThreadedSource changing(bytes, during);
        source::ReadAhead reads(changing);
        const auto members = container::read_bxpk_members(reads, in_runs(4));
        // Which worker reads what, and so how often the file is read, differs between readings.
        if (changing.batch_reads() <= during) {
            EXPECT_TRUE(members) << during;
            continue;
        }
        ASSERT_FALSE(members) << during;
        EXPECT_EQ(members.error().kind, VuveErrorKind::SourceChanged) << during;
        EXPECT_EQ(members.error().message, changed_text) << during;
    }
}

TEST(MemberRuns, KeptDocumentsAreReadFromMemoryAfterwards) {
    const Bytes bytes = cases().front().bytes;
    // The caller's window holds the last 4 KiB alone, so the documents before them come from
    // what the workers kept or from the source.
    ThreadedSource threaded(bytes);
    source::ReadAhead reads(threaded, 1'000'000, 4'096);
    container::MemberReading reading = in_runs(4);
    reading.keep = [](const BxpkMember& member) { return member.kind == BxpkMemberKind::Xml; };
    const auto members = container::read_bxpk_members(reads, reading);
    ASSERT_TRUE(members) << members.error().message;
    const std::uint64_t reads_made = threaded.batch_reads();
    std::size_t documents = 0;
    for (const BxpkMember& member : *members) {
        if (member.kind != BxpkMemberKind::Xml) continue;
        ++documents;
        const auto read = source::read_member_bytes(reads, member, member.length);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_TRUE(std::equal(read->begin(), read->end(), bytes.begin() + static_cast<std::ptrdiff_t>(member.offset)));
    }
    EXPECT_EQ(documents, 19u);  // nine layouts, nine tile sets and index.xml
    EXPECT_EQ(threaded.batch_reads(), reads_made);

    // With room for none of them, each is read from the source.
    ThreadedSource again(bytes);
    source::ReadAhead tight(again, 10, 4'096);
    const auto kept_none = container::read_bxpk_members(tight, reading);
    ASSERT_TRUE(kept_none);
    const std::uint64_t before = again.batch_reads();
    const BxpkMember& layout = (*kept_none)[1 + 31];  // after the first sheet package and its 31 members
    ASSERT_EQ(layout.path.back(), "layout0.xml");
    ASSERT_TRUE(source::read_member_bytes(tight, layout, 1'000));
    EXPECT_EQ(again.batch_reads(), before + 1);
}

TEST(MemberRuns, ALargeProjectOpensAsInOrder) {
    const Bytes bytes = korvel_testkit::vuve::near_limit_package();
    MemorySource memory(bytes);
    const auto expected = bxcn::open_source(memory);
    ASSERT_TRUE(expected) << expected.error().message;
    ThreadedSource threaded(bytes);
    const auto opened = bxcn::open_source(threaded);
    ASSERT_TRUE(opened) << opened.error().message;
    korvel_testkit::vuve::expect_same_opening(*opened, *expected);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(threaded.reader_threads(), 1u);
    }
}

}  // namespace
}  // namespace member_runs_test
