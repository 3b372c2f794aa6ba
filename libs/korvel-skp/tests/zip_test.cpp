/*
 * Archives are built in memory from members whose header fields can be overridden one by one,
 * wrapped behind an SKP header by packaged, and read back through File. The helpers extract and
 * extract_releasable open the archive, look the name up and unpack it, so a test can compare
 * either the bytes or the error kind. Tests that need more than one call on an archive keep the
 * File alive and work on the opened archive or container directly. A budget is passed along by
 * reference and shrinks with what is extracted.
 */
#include "korvel_skp/zip.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_skp/zip/directory.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace zip_test {
namespace {

using korvel_skp::SkpErrorKind;
using korvel_testkit::ascii;
using korvel_testkit::Bytes;
namespace zip = korvel_skp::zip;
namespace writer = korvel_testkit::zip;
namespace skp = korvel_testkit::skp;

// A parsed header over file bytes that the test keeps alive.
struct File {
    Bytes bytes;
    korvel_skp::SkpHeader header;
    // The header is read from the member, since b has been moved from. The helpers return a File
    // built in place, so the bytes stay where the header looks for them.
    explicit File(Bytes b) : bytes(std::move(b)) { header = korvel_skp::header::read_header(bytes).value(); }
};

File packaged(const Bytes& archive, std::size_t gap = 0) { return File(skp::packaged(archive, "{21.0.391}", gap)); }

writer::Member text_member(std::string name, std::string_view text, writer::Storage storage = writer::Storage::Deflated) {
    return {.name = std::move(name), .data = ascii(text), .storage = storage};
}

// The empty braces leave out the stop question. The default of 1 GiB is larger than any data made
// here, so OutputLimit under it comes from the compression ratio and not from the budget.
zip::ExtractionBudget budget(std::uint64_t bytes = 1 << 30) { return {{}, bytes}; }

// The budget is taken by value, so the caller's own does not shrink; tests of a shared budget call
// extract_entry themselves. A failure to open is passed on by TRY, and a name that is not found
// becomes InvalidParameter.
std::expected<Bytes, SkpErrorKind> extract(const File& file, std::string_view name, zip::ExtractionBudget b = budget()) {
    auto archive = TRY(zip::open_archive(file.header));
    const auto entry = zip::locate_entry(archive, name);
    if (!entry) return std::unexpected(SkpErrorKind::InvalidParameter);
    return zip::extract_entry(archive, *entry, b);
}

// The same through memory whose pages can be given back.
std::expected<Bytes, SkpErrorKind> extract_releasable(const File& file, std::string_view name, zip::ExtractionBudget b = budget()) {
    auto archive = TRY(zip::open_archive(file.header));
    const auto entry = zip::locate_entry(archive, name);
    if (!entry) return std::unexpected(SkpErrorKind::InvalidParameter);
    // The pages belong to held and go with it at the return, so the result is a copy.
    const zip::ReleasableBytes held = TRY(zip::extract_entry_releasable(archive, *entry, b));
    return Bytes(held.bytes().begin(), held.bytes().end());
}

TEST(SkpZip, ContainerMustStartBy4095) {
    const Bytes archive = writer::build({text_member("model.dat", "records")});
    // The header is 56 bytes and "VFF" 3, so a gap of 4036 puts the archive at 4095.
    EXPECT_EQ(extract(packaged(archive, 4036), "model.dat").value(), ascii("records"));
    // One byte more puts the archive at 4096, the first place that is too late.
    EXPECT_EQ(zip::open_archive(packaged(archive, 4037).header).error(), SkpErrorKind::MissingContainer);
    const File older(skp::header("{8.0.1}"));
    EXPECT_EQ(zip::open_archive(older.header).error(), SkpErrorKind::MissingContainer);
    // Major 21 counts as packaged, yet without "VFF" there is no archive to find.
    Bytes unmarked = skp::header("{21.0.0}");
    unmarked.insert(unmarked.end(), archive.begin(), archive.end());
    EXPECT_EQ(zip::open_archive(File(unmarked).header).error(), SkpErrorKind::MissingContainer);
}

TEST(SkpZip, EndRecordFoundBehindTheLongestComment) {
    const std::vector<writer::Member> members = {text_member("model.dat", "records")};
    // The comment's length is a 16-bit field, so 65,535 bytes is the furthest that a comment can
    // push the 22-byte end record from the end.
    EXPECT_EQ(extract(packaged(writer::build(members, {.comment = Bytes(65'535, 'c')})), "model.dat").value(),
              ascii("records"));
    // The directory is checked against the end record's position, not the archive's end.
    const auto layout = writer::layout(members);
    writer::Options into_comment{.comment = Bytes(100, 'c')};
    // The directory then claims to reach 30 bytes past the start of the end record, that is over
    // its 22 bytes and 8 into the comment. This still lies within the archive, so a check against
    // the archive's end alone would let it pass.
    into_comment.directory_size = layout.directory_size + 30;
    EXPECT_EQ(zip::open_archive(packaged(writer::build(members, into_comment)).header).error(),
              SkpErrorKind::InvalidHeaderOrCorrupted);
    // Bytes far behind the end record hide it.
    Bytes trailing = writer::build(members);
    // An end record starts at most 22 + 65,535 = 65,557 bytes before the end of an archive. With
    // 70,000 bytes added it lies further back than that.
    trailing.resize(trailing.size() + 70'000, 0);
    EXPECT_EQ(zip::open_archive(packaged(trailing).header).error(), SkpErrorKind::FailedFindingCentralDir);
    // One byte less than the smallest end record, which gives another kind of error than a record
    // that is not found.
    EXPECT_EQ(zip::directory::locate_central_directory(Bytes(21, 0)).error(), SkpErrorKind::NotAnArchive);
}

TEST(SkpZip, Zip64RecordsAndFields) {
    writer::Member wide = text_member("model.dat", "wide records");
    wide.zip64 = true;
    const std::vector<writer::Member> members = {text_member("a", "first"), wide};
    const File file = packaged(writer::build(members, {.zip64_end = true}));
    EXPECT_EQ(extract(file, "model.dat").value(), ascii("wide records"));
    const auto archive = zip::open_archive(file.header).value();
    const auto stat = zip::entry_stat(archive, 1).value();
    EXPECT_EQ(stat.uncompressed_size, 12u);
    // The offset of the second member, so a wide field that was left at its placeholder or read
    // from the wrong place would show.
    EXPECT_EQ(stat.local_header_offset, writer::layout(members).local_offsets[1]);

    const auto refused = [&](writer::Options options) {
        options.zip64_end = true;
        return zip::open_archive(packaged(writer::build(members, options)).header).error();
    };
    // The ZIP64 record of 56 bytes and its locator of 20 stand directly before the end record,
    // hence 76. Adding 77 points one byte into the end record, 21 bytes before the archive's end,
    // where 56 bytes do not fit.
    const std::uint64_t record_at = writer::layout(members, {.zip64_end = true}).end_record_offset - 76;
    // The record would have to start within the last 55 bytes.
    EXPECT_EQ(refused({.zip64_record_at = record_at + 77}), SkpErrorKind::NotAnArchive);
    EXPECT_EQ(refused({.zip64_disks = 2}), SkpErrorKind::UnsupportedMultidisk);
    // The size field leaves out the record's first 12 bytes, so 56 - 12 = 44 is the least it can
    // say.
    EXPECT_EQ(refused({.zip64_record_size = 43}), SkpErrorKind::InvalidHeaderOrCorrupted);
    // One more than 32 bits can hold; the same holds for the directory size below.
    EXPECT_EQ(refused({.entries = std::uint64_t{1} << 32}), SkpErrorKind::TooManyFiles);
    EXPECT_EQ(refused({.directory_size = std::uint64_t{1} << 32}), SkpErrorKind::UnsupportedCdirSize);

    // A ZIP64 record that lacks the replacement of a wide field.
    writer::Member short_extra = wide;
    // The record has 8 bytes of data, enough for one replaced field, while the entry needs more.
    // Opening the archive succeeds all the same: the failure comes when the entry is asked for.
    short_extra.central_extra = korvel_testkit::from_hex("0100 0800 0c00000000000000");
    const File broken = packaged(writer::build({short_extra}));
    const auto opened = zip::open_archive(broken.header).value();
    EXPECT_EQ(zip::entry_stat(opened, 0).error(), SkpErrorKind::InvalidHeaderOrCorrupted);
}

// 64-bit offsets and sizes from a ZIP64 record must not wrap around into the file.
TEST(SkpZip, WrappingZip64SumsAreCorrupt) {
    writer::Member wide = text_member("model.dat", "wide records", writer::Storage::Stored);
    wide.zip64 = true;
    // This is 2^64 - 11. Adding the 30 bytes of a local header without a check would wrap to 19,
    // an offset inside the file.
    wide.local_offset = ~std::uint64_t{0} - 10;
    EXPECT_EQ(extract(packaged(writer::build({wide})), "model.dat").error(), SkpErrorKind::InvalidHeaderOrCorrupted);
    writer::Member huge = text_member("model.dat", "wide records", writer::Storage::Stored);
    huge.zip64 = true;
    // This is 2^64 - 21. The data starts at least 39 bytes in, after the header and the name, and
    // 39 + 2^64 - 21 would wrap to 18.
    huge.compressed_size = ~std::uint64_t{0} - 20;
    // A stored entry with two different sizes is refused with the same error kind, so the sizes
    // must be equal for the sum to be what is tested.
    huge.uncompressed_size = huge.compressed_size;
    EXPECT_EQ(extract(packaged(writer::build({huge})), "model.dat").error(), SkpErrorKind::InvalidHeaderOrCorrupted);
}

TEST(SkpZip, DirectoryRefusals) {
    struct Case {
        const char* name;
        writer::Member member;
        writer::Options options;
        SkpErrorKind kind;
    };
    writer::Member stored_sizes = text_member("m", "abc", writer::Storage::Stored);
    stored_sizes.uncompressed_size = 4;
    writer::Member empty_data = text_member("m", "abc");
    empty_data.compressed_size = 0;
    writer::Member masked = text_member("m", "abc");
    // Bit 13 of the flags marks header values that are masked because the directory is encrypted.
    masked.flags = 0x2000;
    writer::Member other_disk = text_member("m", "abc");
    other_disk.disk = 2;
    writer::Member past_end = text_member("m", "abc");
    past_end.compressed_size = 5000;
    // Larger than the whole archive, so the data cannot lie in it wherever it starts.
    past_end.uncompressed_size = 5000;
    writer::Member bad_extra = text_member("m", "abc");
    bad_extra.zip64 = true;
    // The record announces 9 bytes of data and only one follows.
    bad_extra.central_extra = korvel_testkit::from_hex("0200 0900 00");
    const Case cases[] = {
        {"stored sizes differ", stored_sizes, {}, SkpErrorKind::InvalidHeaderOrCorrupted},
        {"no compressed bytes", empty_data, {}, SkpErrorKind::InvalidHeaderOrCorrupted},
        {"masked directory", masked, {}, SkpErrorKind::UnsupportedEncryption},
        {"entry on disk 2", other_disk, {}, SkpErrorKind::UnsupportedMultidisk},
        {"data past the archive", past_end, {}, SkpErrorKind::InvalidHeaderOrCorrupted},
        {"extra record too long", bad_extra, {}, SkpErrorKind::InvalidHeaderOrCorrupted},
        {"entries differ by disk", text_member("m", "abc"), {.entries_on_disk = 2}, SkpErrorKind::UnsupportedMultidisk},
        {"end record on disk 2", text_member("m", "abc"), {.disk = 2, .directory_disk = 2}, SkpErrorKind::UnsupportedMultidisk},
        {"directory too small", text_member("m", "abc"), {.entries = 2}, SkpErrorKind::InvalidHeaderOrCorrupted},
        {"directory past the end", text_member("m", "abc"), {.directory_offset = 4000}, SkpErrorKind::InvalidHeaderOrCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These are refused when the archive is opened, before any entry is looked up or read.
        EXPECT_EQ(zip::open_archive(packaged(writer::build({c.member}, c.options)).header).error(), c.kind);
    }
}

TEST(SkpZip, LookupFoldsAsciiCase) {
    const File file = packaged(writer::build({text_member("styles/", ""), text_member("meta/model_thumbnail.png", "png"),
                                              text_member("meta/b", "b"), text_member("meta/B2", "b2")}));
    const auto archive = zip::open_archive(file.header).value();
    EXPECT_EQ(zip::locate_entry(archive, "META/MODEL_THUMBNAIL.PNG"), 1u);
    EXPECT_EQ(zip::locate_entry(archive, "meta/b2"), 3u);
    // The view is 8 characters long with a zero byte after "meta/b". The lookup ends the name
    // there and finds entry 2.
    EXPECT_EQ(zip::locate_entry(archive, std::string_view("meta/b\0x", 8)), 2u);
    // The start of a name is not enough, although three entries begin with it.
    EXPECT_FALSE(zip::locate_entry(archive, "meta"));
    EXPECT_TRUE(zip::entry_stat(archive, 0)->is_directory);
    EXPECT_EQ(zip::entry_stat(archive, 4).error(), SkpErrorKind::InvalidParameter);
}

TEST(SkpZip, ExtractionBudgetAndRatio) {
    const auto zeros = [](std::size_t n) { return writer::Member{.name = "m", .data = Bytes(n, 0), .storage = writer::Storage::Deflated}; };
    // Deflate packs long zero runs about 1,030 to 1: refused only above 1,048,575 bytes.
    EXPECT_EQ(extract(packaged(writer::build({zeros(1'048'575)})), "m")->size(), 1'048'575u);
    EXPECT_EQ(extract(packaged(writer::build({zeros(1'048'576)})), "m").error(), SkpErrorKind::OutputLimit);
    EXPECT_EQ(extract(packaged(writer::build({zeros(2'000'000)})), "m").error(), SkpErrorKind::OutputLimit);

    const File file = packaged(writer::build({text_member("a", "12345"), text_member("b", "678")}));
    const auto archive = zip::open_archive(file.header).value();
    auto shared = budget(7);
    // Takes 5 of the 7 bytes and leaves 2, too few for the 3 bytes of the second entry. The budget
    // of exactly 3 further down is enough, so the limit itself may be reached.
    EXPECT_TRUE(zip::extract_entry(archive, 0, shared));
    EXPECT_EQ(shared.remaining, 2u);
    EXPECT_EQ(zip::extract_entry(archive, 1, shared).error(), SkpErrorKind::OutputLimit);
    auto exact = budget(3);
    EXPECT_EQ(zip::extract_entry(archive, 1, exact).value(), ascii("678"));
}

TEST(SkpZip, ExtractionRefusals) {
    const Bytes text = ascii(std::string(3000, 'q') + "the end of a longer text");
    struct Case {
        const char* name;
        writer::Member member;
        SkpErrorKind kind;
    };
    auto member = [&](writer::Storage storage) { return writer::Member{.name = "m", .data = text, .storage = storage}; };
    writer::Member crc = member(writer::Storage::Stored);
    // The data is intact and only the recorded sum is off by one bit.
    crc.crc32 = writer::crc32(text) ^ 1;
    writer::Member flipped = member(writer::Storage::Stored);
    // stored_bytes replaces what is written to the archive, while the recorded CRC stays that of
    // data. The byte at 10 lies in the run of 'q' and becomes 'Q'.
    flipped.stored_bytes = text;
    flipped.stored_bytes->at(10) ^= 0x20;
    writer::Member broken_stream = member(writer::Storage::Deflated);
    // With each bit set, the stream begins with block type 3, which Deflate does not define.
    broken_stream.stored_bytes = Bytes(writer::deflate_raw(text).size(), 0xFF);
    writer::Member longer = member(writer::Storage::Deflated);
    longer.uncompressed_size = text.size() - 1;
    writer::Member shorter = member(writer::Storage::Deflated);
    shorter.uncompressed_size = text.size() + 1;
    writer::Member leftover = member(writer::Storage::Deflated);
    leftover.stored_bytes = writer::deflate_raw(text);
    leftover.stored_bytes->push_back(0);
    writer::Member cut = member(writer::Storage::Deflated);
    cut.stored_bytes = writer::deflate_raw(text);
    cut.stored_bytes->resize(cut.stored_bytes->size() / 2);
    writer::Member encrypted = member(writer::Storage::Stored);
    encrypted.flags = 1;
    writer::Member method12 = member(writer::Storage::Stored);
    method12.method = 12;
    const Case cases[] = {
        {"CRC differs", crc, SkpErrorKind::CrcCheckFailed},
        {"stored byte flipped", flipped, SkpErrorKind::CrcCheckFailed},
        {"broken Deflate stream", broken_stream, SkpErrorKind::DecompressionFailed},
        {"stream longer than declared", longer, SkpErrorKind::UnexpectedDecompressedSize},
        {"stream shorter than declared", shorter, SkpErrorKind::UnexpectedDecompressedSize},
        {"bytes after the stream", leftover, SkpErrorKind::DecompressionFailed},
        {"stream cut short", cut, SkpErrorKind::DecompressionFailed},
        {"encrypted", encrypted, SkpErrorKind::UnsupportedEncryption},
        {"method 12", method12, SkpErrorKind::UnsupportedMethod},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = packaged(writer::build({c.member}));
        EXPECT_EQ(extract(file, "m").error(), c.kind);
        // Both kinds of output memory have to refuse a member for the same reason.
        EXPECT_EQ(extract_releasable(file, "m").error(), c.kind);
    }
    // The same members without an altered field are extracted, so the refusals above come from the
    // alteration. The empty member checks that output memory of size 0 works in both storage
    // forms.
    for (const auto storage : {writer::Storage::Deflated, writer::Storage::Stored}) {
        const File file = packaged(writer::build({member(storage), {.name = "empty", .data = {}, .storage = storage}}));
        EXPECT_EQ(extract(file, "m").value(), text);
        EXPECT_EQ(extract_releasable(file, "m").value(), text);
        EXPECT_EQ(extract_releasable(file, "empty").value(), Bytes{});
    }
}

TEST(SkpZip, ReleasedPagesEndBeforeTheOffsetGiven) {
    Bytes data(100'000);
    // The first byte is 1 and the last is 90 (99,999 * 7 + 1, modulo 256). Neither is 0, so the
    // checks below can tell a kept byte from one given back.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const File file = packaged(writer::build({{.name = "model.dat", .data = data, .storage = writer::Storage::Deflated}}));
    const auto container = zip::find_container(file.header).value();
    auto b = budget();
    auto bytes = zip::extract_member_releasable(container.archive, "model.dat", b).value();
    ASSERT_EQ(bytes.bytes().size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.bytes().begin()));
    bytes.release_before(50'000);
    bytes.release_before(10);  // an earlier offset gives nothing more back
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Only pages that lie wholly before the offset are given back: with pages of 4,096 bytes,
    // 50,000 / 4,096 is 12, and the bytes from 49,152 on stay.
    const std::size_t kept = 50'000 / page * page;
    EXPECT_EQ(bytes.bytes()[0], 0);  // given back: reads as 0
    EXPECT_TRUE(std::equal(data.begin() + static_cast<std::ptrdiff_t>(kept), data.end(), bytes.bytes().begin() + static_cast<std::ptrdiff_t>(kept)));
    // An offset past the end is accepted.
    bytes.release_before(data.size() + 1);
    EXPECT_EQ(bytes.bytes()[data.size() - 1], data.back());  // the last, partial page is kept
    EXPECT_EQ(zip::extract_member_releasable(container.archive, "meta/meta.dat", b).error()->text(),
              "meta/meta.dat not found in ZIP container | stage=zip_extract");
}

// A one-pass extraction hands over the compressed bytes it has read, a few megabytes at a time
// and all of them at the end, when they are the member's own; the file's pages given back there
// leave the other members and the directory readable. A member whose bytes another entry shares
// hands nothing over.
TEST(SkpZip, OnePassExtractionHandsOverItsOwnInput) {
    Bytes data(12'000'000);
    std::uint64_t state = 0x5EED;
    // The top byte of a multiplicative generator hardly compresses, so the compressed input stays
    // near 12 MB, long enough to be handed over in several goes.
    for (auto& b : data) b = static_cast<std::uint8_t>((state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 56);
    const writer::Member model{.name = "model.dat", .data = data, .storage = writer::Storage::Deflated};
    const writer::Member other = text_member("meta/meta.dat", "after the records");
    writer::Member shared = other;
    shared.name = "copy";
    shared.local_offset = 0;  // the model's own bytes, under another name
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "shared");
        const Bytes plain = skp::packaged(alone ? writer::build({model, other}) : writer::build({model, other, shared}));
        // The file itself lies in releasable memory here, because its pages are to be given back
        // while it is being read. The header and the container point into it, so it has to outlive
        // them.
        auto file = zip::ReleasableBytes::make(plain.size()).value();
        std::copy(plain.begin(), plain.end(), file.data());
        const auto header = korvel_skp::header::read_header(file.bytes()).value();
        const auto container = zip::find_container(header).value();
        const zip::ZipEntryStat stat = zip::entry_stat(container.archive, *zip::locate_entry(container.archive, "model.dat")).value();
        // A local header has 30 fixed bytes, followed by the 9 of "model.dat" and then the data.
        const std::uint8_t* const first = container.archive.archive.data() + stat.local_header_offset + 30 + 9;
        std::vector<std::span<const std::uint8_t>> handed;
        auto b = budget();
        b.release_input = [&](std::span<const std::uint8_t> done) {
            // The spans are kept only for their addresses and sizes; the release on the next line
            // turns their pages to zeros.
            handed.push_back(done);
            file.release(done);
        };
        const auto bytes = zip::extract_member_releasable(container.archive, "model.dat", b).value();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.bytes().begin()));
        if (!alone) {
            EXPECT_TRUE(handed.empty());
            continue;
        }
        ASSERT_GE(handed.size(), 3u);  // at least every 4 MiB of the 12 MB, then the whole
        // Each span starts at the first compressed byte, so the spans grow and do not follow one
        // another. Releasing the same pages again has to be harmless.
        for (const auto& part : handed) EXPECT_EQ(part.data(), first);
        EXPECT_EQ(handed.back().size(), stat.compressed_size);
        // The middle is far from the pages at either end, which the model's data can share with
        // its header or with the next member. The extraction below shows that the bytes of that
        // neighbour are kept.
        EXPECT_EQ(first[stat.compressed_size / 2], 0);  // given back: reads as 0
        EXPECT_EQ(zip::extract_member(container.archive, "meta/meta.dat", b).value(), ascii("after the records"));
    }
}

// A large member read once has its pages mapped ahead on a thread of its own: its bytes are those
// of the reading on one thread, and a member that fails or is stopped midway ends that thread
// with the same failure (a thread left waiting would hang the reading here).
TEST(SkpZip, LargeOnePassMemberWithPagesMappedAhead) {
    Bytes data(9'000'000);
    std::uint64_t state = 0x5EED;
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = i % 3 == 0 ? static_cast<std::uint8_t>((state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 60) : 'a';
    const Bytes whole = skp::packaged(writer::build({{.name = "model.dat", .data = data, .storage = writer::Storage::Deflated}}));
    Bytes damaged = whole;
    // Three quarters in, so that much of the output exists when the damage is met. The damaged
    // byte may break the stream or only change the output, so the test asks for a failure without
    // naming its kind.
    damaged[damaged.size() * 3 / 4] ^= 0x55;
    struct Case {
        const char* name;
        const Bytes* file;
        int stop_at;  // the stop question that says stop (0: none)
    };
    // 9,000,000 bytes are 550 steps of 16 KiB. With one question before the start, number 500
    // comes after 498 steps, at 8,159,232 bytes.
    const Case cases[] = {{"whole", &whole, 0}, {"damaged late", &damaged, 0}, {"stopped midway", &whole, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::expected<Bytes, SkpErrorKind>> first;
        // The run with threads set to 1 comes first and its result is kept; the run with 0 is
        // compared with it, bytes or error alike.
        for (const std::uint32_t threads : {1u, 0u}) {
            const File file(*c.file);
            int asked = 0;
            // The count starts anew in each run. It is at least 1 when compared, so a stop_at of 0
            // does not stop anything.
            zip::ExtractionBudget b{[&] { return ++asked == c.stop_at; }, 1 << 30};
            b.threads = threads;
            auto got = extract_releasable(file, "model.dat", b);
            if (first) EXPECT_TRUE(got == *first);
            else first = std::move(got);
        }
        if (c.file == &damaged) EXPECT_FALSE(*first);
        else if (c.stop_at != 0) EXPECT_EQ(first->error(), SkpErrorKind::Cancelled);
        else EXPECT_TRUE(*first == data);
    }
}

TEST(SkpZip, CancelBeforeEachStepAndAfterTheLast) {
    const Bytes data(100'000, 'x');
    const File file = packaged(writer::build({{.name = "m", .data = data, .storage = writer::Storage::Deflated}}));
    const auto archive = zip::open_archive(file.header).value();
    int asks = 0;
    zip::ExtractionBudget counting{[&] { return ++asks, false; }, 1 << 20};
    ASSERT_TRUE(zip::extract_entry(archive, 0, counting));
    // Before the extraction, before each of the seven steps of at most 16 KiB (the last meets
    // the end of the stream), and after it.
    EXPECT_EQ(asks, 9);
    // Question 1 comes before the extraction, 2 before the first step and 9 after the last, when
    // the whole output is already there: even then the result is Cancelled and no bytes are
    // returned.
    for (int stop_at : {1, 2, 9}) {
        SCOPED_TRACE(stop_at);
        int n = 0;
        zip::ExtractionBudget stopping{[&] { return ++n == stop_at; }, 1 << 20};
        EXPECT_EQ(zip::extract_entry(archive, 0, stopping).error(), SkpErrorKind::Cancelled);
    }
}

TEST(SkpZip, ContainerMembersAndTheirFailures) {
    const File file = packaged(writer::build({text_member("model.dat", "records"), text_member("styles/", ""),
                                              text_member("materials/m/material.xml", "<material/>")}));
    auto container = zip::find_container(file.header);
    ASSERT_TRUE(container);
    // The names keep the order of the archive, and the directory entry "styles/" is left out.
    EXPECT_EQ(container->members, (std::vector<std::string>{"model.dat", "materials/m/material.xml"}));
    auto b = budget();
    EXPECT_EQ(zip::extract_member(container->archive, "model.dat", b).value(), ascii("records"));
    EXPECT_EQ(zip::extract_member(container->archive, "meta/meta.dat", b).error()->text(),
              "meta/meta.dat not found in ZIP container | stage=zip_extract");
    // A missing optional member is a success without a value. One that is present but fails, as
    // with the budget of 3 for 7 bytes below, is still an error.
    EXPECT_FALSE(zip::extract_optional_member(container->archive, "meta/meta.dat", b).value());
    auto small = budget(3);
    EXPECT_EQ(zip::extract_optional_member(container->archive, "model.dat", small).error()->text(),
              "ZIP entry 'model.dat': ZIP extraction exceeds the output budget | stage=zip_extract");

    EXPECT_EQ(zip::find_container(File(skp::header("{8.0.1}")).header).error()->text(),
              "No ZIP container found | stage=zip_extract");
    const auto invalid = zip::find_container(packaged(Bytes(30, 0)).header).error();
    EXPECT_EQ(invalid->text(), "No ZIP container found | stage=zip_extract");
    Bytes bare = skp::packaged(korvel_testkit::from_hex("504b0304"));
    // The signature is enough for the container to be found. With 4 + 30 = 34 bytes it is longer
    // than an end record, so the failure is that none is found and not NotAnArchive.
    bare.resize(bare.size() + 30, 0);
    const auto no_end = zip::find_container(File(bare).header).error();
    EXPECT_EQ(no_end->text(), "Invalid ZIP container | stage=zip_extract");
    // The text stays general, and the exact kind is kept as the error's source.
    EXPECT_EQ(std::get<SkpErrorKind>(*no_end->source), SkpErrorKind::FailedFindingCentralDir);
}

}  // namespace
}  // namespace zip_test
