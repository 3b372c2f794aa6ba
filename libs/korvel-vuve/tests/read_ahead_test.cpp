// Reading through the read-ahead window: what a read costs the source, what it hands out, and
// that a source that changes during the reading of a package fails the reading, whether it is
// bytes in memory or a real file renamed over, rewritten or cut short between two reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "korvel_testkit/batched_source.hpp"
#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/container.hpp"
#include "korvel_vuve/source/file.hpp"
#include "korvel_vuve/source/read_ahead.hpp"

namespace read_ahead_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::BatchedSource;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using korvel_testkit::TempDir;
using korvel_testkit::bxpk::BxpkBuilder;
using namespace korvel_vuve;
using source::ReadAhead;

// Tests the window that keeps a stretch of a source in memory, so that reading a package costs few
// reads. Sources that count their reads and checks show what a call costs, and a plain memory
// source, which is read range by range, gives the result the windowed reading must match. Other
// sources change at a chosen read, first simulated and then as a real file on disk, and the
// reading must then fail as a changed source and not return members. The window size and the
// budget for retained bytes are chosen per test, and the expected counts depend on them.
constexpr std::string_view file_changed_text = "Project file changed while open; reopen the project";

// The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256 is
// 1792 + 1, which is 1 after the cast. A read served from the wrong offset, even one off by 256,
// therefore shows up in the comparison.
Bytes counting_bytes(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return out;
}

// The range is half open, as in the reads it is compared with, and must lie within the bytes,
// because nothing is checked here.
Bytes slice(const Bytes& bytes, std::uint64_t start, std::uint64_t end) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// A package of sheet packages of tiles, with a member larger than the windows used below, the
// way a published project lays them out.
Bytes package_of_packages() {
    BxpkBuilder top;
    for (int p = 0; p < 6; ++p) {
        BxpkBuilder sheet;
        sheet.add("tileset.xml", "<?xml version=\"1.0\"?><Tileset/>");
        for (int t = 0; t < 40; ++t) sheet.add("0_1_" + std::to_string(t) + "_0.png", korvel_testkit::vuve::png_bytes());
        top.add("sheet" + std::to_string(p) + ".bxp", sheet.build());
        // 5,000 bytes is more than the 512, 2,048 and 4,096 byte windows, so those readings also
        // meet a member that cannot fit in one window.
        top.add("model" + std::to_string(p) + ".sda", Bytes(5'000, 'A'));
    }
    top.add("index.xml", "<?xml version=\"1.0\"?><Metadata/>");
    return top.build();
}

// Follows one reader through a series of calls. The counts are running totals, so each step relies
// on the ones before it and cannot be moved or removed alone.
TEST(ReadAhead, ReadsFromTheWindowOnceLoaded) {
    const Bytes bytes = counting_bytes(65'536);
    BatchedSource source(bytes);
    ReadAhead reads(source, 0, 4'096);

    // Only 100 bytes are asked for, but the window is filled to its capacity from the start of the
    // range, so it holds 100 up to 4,196. The two checks stand around that one read.
    ASSERT_TRUE(reads.load(100, 200));
    EXPECT_EQ(source.batch_reads(), 1u);
    EXPECT_EQ(source.bytes_read(), 4'096u);
    EXPECT_EQ(source.checks(), 2u);
    // The last range ends exactly where the window does, at 100 + 4,096 = 4,196. Both the copying
    // read and the view must be served without going back to the source.
    for (auto [start, end] : {std::pair<std::uint64_t, std::uint64_t>{100, 200}, {150, 160}, {4'000, 4'196}}) {
        auto got = reads.read(start, end, 4'096);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, slice(bytes, start, end));
        auto view = reads.view(start, end, 4'096);
        ASSERT_TRUE(view);
        EXPECT_EQ(Bytes(view->begin(), view->end()), slice(bytes, start, end));
    }
    EXPECT_EQ(source.batch_reads(), 1u);

    // Outside the window, a read of exactly the range; the check between two reads is shared.
    auto far = reads.read(30'000, 30'010, 10);
    ASSERT_TRUE(far);
    EXPECT_EQ(*far, slice(bytes, 30'000, 30'010));
    EXPECT_EQ(source.batch_reads(), 2u);
    // 4,096 for the window plus the 10 bytes asked for: a direct read does not fill a new window.
    // It adds one check and not two, since the check after the load also stands before this read.
    EXPECT_EQ(source.bytes_read(), 4'106u);
    EXPECT_EQ(source.checks(), 3u);

    // A load near the end keeps the window full: it ends with the source.
    ASSERT_TRUE(reads.load(65'530, 65'536));
    // The window was moved back to start at 65,536 - 4,096 = 61,440, so this read far before the
    // loaded range is still served from memory.
    EXPECT_EQ(*reads.read(61'440, 61'450, 10), slice(bytes, 61'440, 61'450));
    EXPECT_EQ(source.batch_reads(), 3u);

    // A range longer than the window is never loaded, and is read on its own.
    ASSERT_TRUE(reads.load(0, 8'192));
    // The load reports success without reading, so a caller need not compare its range with the
    // capacity first.
    EXPECT_EQ(source.batch_reads(), 3u);
    EXPECT_EQ(*reads.read(0, 8'192, 8'192), slice(bytes, 0, 8'192));
    EXPECT_EQ(source.batch_reads(), 4u);
}

// Refusals must not depend on the kind of source or on what the window holds, so each row runs
// against both kinds, with a read and with a view.
TEST(ReadAhead, RefusalsAreThoseOfARangeRead) {
    struct Case {
        std::uint64_t start, end, budget;
        std::string_view expected;
    };
    const Case cases[] = {
        {0, 101, 200, "source range outside input"},
        {50, 40, 200, "source range outside input"},
        {0, 101, 10, "source range outside input"},  // bounds before budget
        {0, 11, 10, "source range exceeds byte input budget"},
    };
    for (const Case& c : cases) {
        BatchedSource batched(counting_bytes(100));
        MemorySource memory(counting_bytes(100));
        for (const source::ByteSource* s : {static_cast<const source::ByteSource*>(&batched),
                                            static_cast<const source::ByteSource*>(&memory)}) {
            ReadAhead reads(*s, 0, 64);
            // Bytes 0 to 64 are in memory from here on, so the row asking for 11 bytes with a
            // budget of 10 shows that the budget applies even when the source need not be read.
            ASSERT_TRUE(reads.load(0, 64));
            auto got = reads.read(c.start, c.end, c.budget);
            ASSERT_FALSE(got) << c.expected;
            EXPECT_EQ(got.error().message, c.expected);
            auto view = reads.view(c.start, c.end, c.budget);
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error().message, c.expected);
        }
    }
    BatchedSource batched(counting_bytes(100));
    ReadAhead reads(batched);
    // An empty range at the very end of the source is within bounds and costs nothing, so even a
    // budget of 0 allows it.
    auto empty = reads.read(100, 100, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ReadAhead, RetainedBytesOutliveTheWindow) {
    const Bytes bytes = counting_bytes(65'536);
    BatchedSource source(bytes);
    // The second argument is the budget for retained bytes and the third is the window's capacity.
    ReadAhead reads(source, 300, 4'096);
    ASSERT_TRUE(reads.load(0, 100));
    // Takes 200 of the 300 bytes, leaving 100, so the next 200 no longer fit. Retaining has to
    // come before the next load, which replaces the window the bytes are taken from.
    reads.retain(100, 300);
    reads.retain(1'000, 1'200);  // past the budget: not kept
    reads.retain(8'000, 8'010);  // not in the window: not kept
    ASSERT_TRUE(reads.load(20'000, 20'100));
    const auto before = source.batch_reads();
    // The window now starts at 20,000, so these bytes can only come from the retained ones. Any
    // part of a retained range is served, not just the whole of it.
    EXPECT_EQ(*reads.read(150, 250, 100), slice(bytes, 150, 250));
    EXPECT_EQ(source.batch_reads(), before);
    EXPECT_EQ(*reads.read(1'000, 1'200, 200), slice(bytes, 1'000, 1'200));
    // The range that did not fit the budget left with its window and costs a read again.
    EXPECT_EQ(source.batch_reads(), before + 1);
}

TEST(ReadAhead, SourcesInMemoryAreReadRangeByRange) {
    // Without batches every read is a range read of its own, checked around; loading and
    // retaining change nothing.
    MemorySource source(counting_bytes(1'000));
    ReadAhead reads(source, 1'000);
    ASSERT_TRUE(reads.load(0, 1'000));
    reads.retain(0, 1'000);
    // Neither the load nor the retain has touched the bytes, although the whole source would fit
    // in the default window and in the budget.
    EXPECT_EQ(source.read_calls(), 0u);
    EXPECT_EQ(*reads.read(10, 20, 10), slice(counting_bytes(1'000), 10, 20));
    const auto view = reads.view(30, 40, 10);
    ASSERT_TRUE(view);
    EXPECT_EQ(Bytes(view->begin(), view->end()), slice(counting_bytes(1'000), 30, 40));
    EXPECT_EQ(source.read_calls(), 2u);
    EXPECT_EQ(source.check_calls(), 6u);
    ASSERT_TRUE(reads.finish());
    // The count stays at six, so finishing makes no check of its own for a source without batches.
    EXPECT_EQ(source.check_calls(), 6u);
}

TEST(ReadAhead, PackagesReadTheSameWithAndWithoutTheWindow) {
    BxpkBuilder damaged;
    damaged.add("x", "1");
    // The options are used when the package is built, so the version must be set before the build
    // call below. Such a member must not fail the listing of the package around it, in either way
    // of reading.
    damaged.options.version = 2;
    BxpkBuilder top;
    top.add("nested.bxp", korvel_testkit::bxpk::nested_packages(4))
        .add("damaged.bxp", damaged.build())
        .add("empty", Bytes{})
        .add("index.xml", "<?xml version=\"1.0\"?>");
    for (const Bytes& bytes : {package_of_packages(), top.build()}) {
        MemorySource memory(bytes);
        // The plain reading is the reference, and it must succeed first, or there would be nothing
        // to compare the windowed readings with.
        const auto expected = container::read_bxpk_members(memory);
        ASSERT_TRUE(expected) << expected.error().message;
        // From a window smaller than many members to one of a mebibyte: the capacity may change
        // the number of reads but never the members found.
        for (std::uint64_t capacity : {512u, 4'096u, 1'048'576u}) {
            BatchedSource batched(bytes);
            ReadAhead reads(batched, 0, capacity);
            const auto members = container::read_bxpk_members(reads);
            ASSERT_TRUE(members) << members.error().message;
            EXPECT_EQ(*members, *expected) << capacity;
        }
    }
}

TEST(ReadAhead, AProjectThatFitsCostsOneReadOfThePackage) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    project.add_sheet({.title = "Ground", .pages = 3});
    project.add_sheet({.title = "Roof"});
    project.close_folder();
    project.add_model({.title = "House", .legacy = true});
    const Bytes bytes = project.build();

    MemorySource memory(bytes);
    const auto expected = bxcn::open_source(memory);
    ASSERT_TRUE(expected) << expected.error().message;

    BatchedSource batched(bytes);
    // The source is passed without a reader around it, so the window is the one the opening sets
    // up for itself. Only batch reads are counted below.
    const auto opened = bxcn::open_source(batched);
    ASSERT_TRUE(opened) << opened.error().message;
    korvel_testkit::vuve::expect_same_opening(*opened, *expected);
    // Recognising the layout reads the head and tail on their own; everything else, the
    // layouts, tile sets and index.xml included, comes from the one read of the package.
    EXPECT_EQ(batched.batch_reads(), 1u);
}

TEST(ReadAhead, LayoutsAndTileSetsReadAsTheyAreKeptGiveTheCatalogsOwnReading) {
    using korvel_testkit::vuve::guid_text;
    using korvel_testkit::vuve::LayoutXml;
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "Sound", .pages = 2});
    // Adds the three things that make up a sheet: the layout member, the package with its tile
    // set, and the index item. They share one id, which is returned so that another item can refer
    // to it.
    const auto sheet_with_layout = [&](int n, std::string_view extension, const std::string& layout,
                                       const std::string& tileset = korvel_testkit::vuve::tileset_xml(1)) {
        const std::string id = guid_text(n);
        project.members().add(id + std::string(extension), ascii(layout));
        project.members().add(id + ".bxp", BxpkBuilder().add("tileset.xml", ascii(tileset)).build());
        project.index().item(id, "Sheet " + std::to_string(n));
        return id;
    };
    const auto layout_of = [](int n) {
        LayoutXml layout;
        layout.id = guid_text(n);
        return layout.text();
    };
    // Tile sets that fail in turn, one of them twice, and one of three pages.
    sheet_with_layout(70, ".xml", layout_of(70), "<?xml version=\"1.0\"?><Tileset");
    sheet_with_layout(71, ".xml", layout_of(71), "<?xml version=\"1.0\"?><Other/>");
    sheet_with_layout(72, ".xml", layout_of(72), "<?xml version=\"1.0\"?><Other/>");
    sheet_with_layout(73, ".xml", layout_of(73), korvel_testkit::vuve::tileset_xml(3));
    // The member is named after 60 but the layout inside says 61. The broken XML and the page
    // count of 0 after it are two more layouts with something wrong.
    LayoutXml wrong_id;
    wrong_id.id = guid_text(61);
    sheet_with_layout(60, ".xml", wrong_id.text());
    sheet_with_layout(62, ".xml", "<?xml version=\"1.0\"?><PublisherItem");
    LayoutXml no_pages;
    no_pages.id = guid_text(63);
    no_pages.pages = "0";
    sheet_with_layout(63, ".xml", no_pages.text());
    LayoutXml upper;
    upper.id = guid_text(64);
    // The extension is in capitals, and the id goes into the index a second time, so two items
    // refer to one layout.
    const std::string shared = sheet_with_layout(64, ".XML", upper.text());
    project.index().item(shared, "Shares its layout");
    // Two layouts of one GUID: the catalog reads neither.
    LayoutXml twice;
    twice.id = guid_text(65);
    sheet_with_layout(65, ".xml", twice.text());
    // The name differs from the member added above only in the case of its extension, which is
    // what makes two layouts for one GUID.
    project.members().add(guid_text(65) + ".Xml", ascii(twice.text()));
    const Bytes bytes = project.build();

    MemorySource memory(bytes);
    const auto expected = bxcn::open_source(memory);
    ASSERT_TRUE(expected) << expected.error().message;
    // These counts show that the reference really holds the items and diagnostics prepared above;
    // two openings that both came out empty would otherwise pass as equal.
    ASSERT_EQ(expected->publisher_items.size(), 9u);
    ASSERT_EQ(expected->diagnostics.size(), 4u);  // three tile sets, and a page count that differs
    // Read through a window, the layouts are read as the member list keeps them.
    BatchedSource batched(bytes);
    const auto opened = bxcn::open_source(batched);
    ASSERT_TRUE(opened) << opened.error().message;
    korvel_testkit::vuve::expect_same_opening(*opened, *expected);
}

TEST(ReadAhead, AReadDuringWhichTheSourceChangedHandsOutNothing) {
    const Bytes bytes = counting_bytes(10'000);
    {
        BatchedSource source(bytes);
        ReadAhead reads(source, 0, 4'096);
        source.change_during_read(1);
        auto loaded = reads.load(0, 100);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, BatchedSource::changed_text);
        // The window was dropped with the read: nothing of it is served.
        auto got = reads.view(10, 20, 10);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, VuveErrorKind::SourceChanged);
    }
    {
        BatchedSource source(bytes);
        ReadAhead reads(source, 0, 4'096);
        ASSERT_TRUE(reads.load(0, 100));
        source.change_during_read(1);
        // The range lies outside the window of 0 to 4,096, so it has to go to the source and meets
        // the change there.
        auto direct = reads.read(8'000, 8'010, 10);
        ASSERT_FALSE(direct);
        EXPECT_EQ(direct.error().kind, VuveErrorKind::SourceChanged);
        // The failure lasts: a caller that ignored the failed read still cannot finish the reading
        // successfully.
        EXPECT_FALSE(reads.finish());
    }
}

TEST(ReadAhead, AChangeDuringAnyReadFailsTheReading) {
    const Bytes bytes = package_of_packages();
    BatchedSource probe(bytes);
    ReadAhead probe_reads(probe, 0, 2'048);
    ASSERT_TRUE(container::read_bxpk_members(probe_reads));
    // An undisturbed run with the same window tells how many reads there are, so that the loop can
    // place a change in each one. At least four are required, or the loop would try too little.
    const std::uint64_t reads_made = probe.batch_reads();
    ASSERT_GE(reads_made, 4u);

    // Starts at 0, which is a change before the first read: the reading must fail without having
    // read anything. The upper bound is included, because a change during the last read counts
    // too.
    for (std::uint64_t during = 0; during <= reads_made; ++during) {
        BatchedSource source(bytes);
        source.change_during_read(during);
        ReadAhead reads(source, 0, 2'048);
        const auto members = container::read_bxpk_members(reads);
        ASSERT_FALSE(members) << "changed during read " << during;
        EXPECT_EQ(members.error().kind, VuveErrorKind::SourceChanged);
        EXPECT_EQ(members.error().message, BatchedSource::changed_text);
        // Nothing is read once the change has been seen.
        EXPECT_EQ(source.batch_reads(), during) << during;
        EXPECT_EQ(reads.source_reads(), during) << during;
    }
}

// A project file whose reads of a batch are those of the file, and which is changed on disk by
// `change` once `reads` of them have been made.
class ChangedOnDisk final : public source::ByteSource {
public:
    // Shares ownership of the file and keeps the action to run. A count of 0 means that the file
    // is never changed.
    ChangedOnDisk(std::shared_ptr<source::FileSource> file, std::uint64_t reads, std::function<void()> change)
        : file_(std::move(file)), left_(reads), change_(std::move(change)) {}
    std::uint64_t len() const override { return file_->len(); }
    // The check goes to the real file, so it is the file's own detection that is tested here, not
    // a simulated one.
    VuveResult<void> ensure_unchanged() const override { return file_->ensure_unchanged(); }
    VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        return file_->read_exact_at(offset, buffer);
    }
    bool reads_in_batches() const override { return true; }
    VuveResult<void> read_in_batch(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        auto read = file_->read_in_batch(offset, buffer);
        // The change comes after the read, so the bytes just handed over are still the old ones
        // and only a later check or read can notice it. Once the count has reached 0 the first
        // condition stops it, so the action runs once.
        if (left_ > 0 && --left_ == 0) change_();
        return read;
    }

private:
    std::shared_ptr<source::FileSource> file_;
    // Mutable because reads are const in the interface, yet have to be counted.
    mutable std::uint64_t left_;
    std::function<void()> change_;
};

std::shared_ptr<source::FileSource> open_file(const std::filesystem::path& path) {
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // EXPECT and not ASSERT, because the fatal form of GoogleTest works only in functions that
    // return void.
    EXPECT_TRUE(fd);
    // The identity is taken from the open descriptor before any change, and before the descriptor
    // is moved into the source, which owns it from then on.
    auto identity = source::identity_of(fd.get());
    EXPECT_TRUE(identity);
    return std::make_shared<source::FileSource>(std::move(fd), *identity);
}

TEST(ReadAhead, AFileChangedBetweenTwoReadsFailsTheReading) {
    const Bytes bytes = package_of_packages();
    struct Case {
        std::string_view name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const Case cases[] = {
        {"replaced by rename with the same bytes",
         [&bytes](const std::filesystem::path& path) {
             korvel_testkit::write_file(path.string() + ".new", bytes);
             // The path now leads to a new file, while the open descriptor still reads the old one
             // with its bytes intact. The data alone would never show the change.
             std::filesystem::rename(path.string() + ".new", path);
         }},
        {"rewritten in place with the same bytes",
         [&bytes](const std::filesystem::path& path) {
             korvel_base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
             // Written without truncation and at the same length, so the file, its size and its
             // content stay the same. A failed ASSERT leaves only this lambda, not the test around
             // it.
             ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
             // The clock moved on, as it would have between two saves.
             struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
             // The first entry is the access time, which is left alone; the second moves the
             // modification time five seconds ahead.
             ASSERT_EQ(::futimens(fd.get(), later), 0);
         }},
        {"cut short", [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 1'000); }},
    };
    for (const Case& c : cases) {
        for (std::uint64_t after : {1u, 2u, 5u}) {
            // Each round damages its file, so each gets a new directory and a freshly written
            // package.
            TempDir dir;
            const auto path = dir / "p.vuve";
            korvel_testkit::write_file(path, bytes);
            // The lambda refers to the path and the case, which both outlive the source declared
            // after them.
            ChangedOnDisk source(open_file(path), after, [&] { c.change(path); });
            ReadAhead reads(source, 0, 2'048);
            const auto members = container::read_bxpk_members(reads);
            ASSERT_FALSE(members) << c.name << " after read " << after;
            // This holds for the shortened file too: with 1,000 bytes left, a later read could run
            // past the end, but the caller must still be told of a change and not of a failed
            // read.
            EXPECT_EQ(members.error().kind, VuveErrorKind::SourceChanged) << c.name << " after read " << after;
            EXPECT_EQ(members.error().message, file_changed_text) << c.name << " after read " << after;
        }
    }
}

}  // namespace
}  // namespace read_ahead_test
