/*
 * Checks the two kinds of record kept for recent files, binary previews and JSON metadata, from
 * their names and bytes to their pruning. Small builders put records together by hand, so that the
 * readers also meet damaged input the writers would not produce; other tests write to a temporary
 * folder and read back. Both kinds carry a revision, and a reader given a different one refuses
 * the record as stale. Limits are tried on the writing and the reading side, since a record that
 * can be written must also be readable. The last tests cover pruning, which deletes files, and the
 * folder lock that keeps a second holder from doing so.
 */
#include "platform/recent_metadata/records.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "korvel_base/blake3.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/cache.hpp"

namespace recent_metadata_records_test {
namespace {

namespace rm = platform::recent_metadata;
using korvel_testkit::Bytes;
using korvel_testkit::TempDir;

// The revision the tests expect; changing a single digit of it is enough to make a record stale.
constexpr std::string_view revision = "7-2a-3e8-5-3";

// Lays out 8 bytes of magic, a 4-byte length, the header and then the picture bytes, so the header
// starts at byte 12. Nothing is checked here, which lets callers build records that must be
// refused.
Bytes record(std::string_view header, const Bytes& tail = {}) {
    Bytes out(rm::preview_magic.begin(), rm::preview_magic.end());
    korvel_testkit::put_u32(out, static_cast<std::uint32_t>(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// `rest` has to bring its own leading comma, since it is placed straight after the revision.
std::string header_with(std::string_view rest) { return "{\"revision\":\"" + std::string(revision) + "\"" + std::string(rest) + "}"; }

rm::PreviewImage picture(std::uint32_t w, std::uint32_t h) {
    rm::PreviewImage image{std::vector<std::uint8_t>(std::size_t{w} * h * 3), w, h};
    // Three bytes per pixel. The factor 7 makes neighbouring bytes differ and wraps at 256 (byte
    // 37 is 259 - 256 = 3), so swapped channels or shifted rows would show in a comparison.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

// `n` counts units, not bytes: 256 times a two-byte character is 512 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(HomeCacheRecords, NamesAndLayoutOfAPreviewRecord) {
    const rm::Entry entry = "/home/ana/plan.vuve";
    // The name depends on the text of the entry alone; no file has to exist at that path.
    EXPECT_EQ(rm::record_name(entry, "kvp"),
              korvel_base::blake3::to_hex(korvel_base::blake3::hash(std::string_view(entry))) + ".kvp");
    // 64 hex digits and the five characters of ".json".
    EXPECT_EQ(rm::record_name(entry, "json").size(), 69u);

    auto bytes = rm::preview_record_bytes(revision, "Project preview", std::nullopt, std::nullopt);
    ASSERT_TRUE(bytes) << bytes.error();
    // The keys come in alphabetical order without spaces, and a missing title is written as null.
    // With no picture the record ends right after the header.
    const std::string header = "{\"origin\":\"Project preview\",\"revision\":\"7-2a-3e8-5-3\",\"title\":null}";
    Bytes expected = korvel_testkit::from_hex("4b 56 50 52 45 56 33 0a");  // "KVPREV3\n"
    korvel_testkit::put_u32(expected, static_cast<std::uint32_t>(header.size()));
    expected.insert(expected.end(), header.begin(), header.end());
    EXPECT_EQ(*bytes, expected);
}

TEST(HomeCacheRecords, PreviewRoundTripWithAndWithoutPicture) {
    TempDir dir;
    const auto path = dir / "a.kvp";
    const rm::PreviewImage image = picture(5, 3);
    ASSERT_TRUE(rm::write_preview_record(path, revision, "Drawing preview", std::string("Tower"), image));
    auto read = rm::read_preview_record(path, revision);
    ASSERT_TRUE(read) << read.error();
    // Equality covers the pixels too, so the stored picture must come back without loss.
    EXPECT_EQ(*read, (rm::CachedPreview{"Drawing preview", "Tower", image}));

    // Written over the same path: neither the title nor the picture of the earlier record may
    // survive.
    ASSERT_TRUE(rm::write_preview_record(path, revision, "No embedded preview available", std::nullopt, std::nullopt));
    read = rm::read_preview_record(path, revision);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (rm::CachedPreview{"No embedded preview available", std::nullopt, std::nullopt}));

    // The file is intact and was just read; only the revision asked for differs.
    auto stale = rm::read_preview_record(path, "7-2a-3e8-6-3");
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "Stale preview cache");
}

TEST(HomeCacheRecords, PreviewRecordsTheReaderRefusesOrAccepts) {
    // Measures the header with an empty title and fills the rest with one-byte characters, which
    // lands exactly on the 4096-byte limit.
    const std::string max_title(4096 - header_with(",\"origin\":\"o\",\"title\":\"\"").size(), 't');
    const std::string max_header = header_with(",\"origin\":\"o\",\"title\":\"" + max_title + "\"");
    ASSERT_EQ(max_header.size(), 4096u);
    Bytes oversized = record("");
    // The length is stored low byte first: 0x01 + 0x10 × 256 = 4097. No header follows it, so the
    // expected error also shows that the limit is checked before the missing bytes are noticed.
    oversized[8] = 0x01, oversized[9] = 0x10;  // 4097
    Bytes short_of_header = record(header_with(",\"origin\":\"o\""));
    // The stored length still counts the byte removed here, so the header ends one byte early.
    short_of_header.pop_back();
    Bytes bad_magic = record(header_with(",\"origin\":\"o\""));
    bad_magic[6] = '2';
    struct Case {
        std::string_view name;
        Bytes bytes;
        // "?" stands for a refusal whose wording is left open.
        std::string error;  // empty: accepted
        std::optional<std::string> title = std::nullopt;
    };
    // A title that isn't a string counts as no title, but an origin that isn't one is an error.
    // The revision is checked before the origin, and "[1]", which parses but has no revision, is
    // therefore reported as stale.
    const Case cases[] = {
        {"seven bytes", Bytes(rm::preview_magic.begin(), rm::preview_magic.begin() + 7), "Invalid preview cache version"},
        {"older generation", bad_magic, "Invalid preview cache version"},
        {"no header length", korvel_testkit::ascii("KVPREV3\n\x01\x00"), "Truncated preview cache"},
        {"header 4097", oversized, "Oversized preview cache header"},
        {"header past the end", short_of_header, "Truncated cache metadata"},
        {"header 4096", record(max_header), "", max_title},
        {"title 5", record(header_with(",\"origin\":\"o\",\"title\":5")), ""},
        {"origin 5", record(header_with(",\"origin\":5,\"title\":\"x\"")), "Missing preview origin"},
        {"no revision", record("{\"origin\":\"o\"}"), "Stale preview cache"},
        {"not an object", record("[1]"), "Stale preview cache"},
        {"picture undecodable", record(header_with(",\"origin\":\"o\""), korvel_testkit::ascii("junk")), "?"},
    };
    for (const Case& c : cases) {
        auto read = rm::parse_preview_record(c.bytes, revision);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.name << ": " << read.error();
            EXPECT_EQ(read->title, c.title) << c.name;
            EXPECT_FALSE(read->image) << c.name;
        } else if (c.error == "?") {
            EXPECT_FALSE(read) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), c.error) << c.name;
        }
    }
    // H = 0 leaves the parser an empty text; its own message is the failure.
    auto empty = rm::parse_preview_record(record(""), revision);
    ASSERT_FALSE(empty);
    EXPECT_FALSE(empty.error().empty());
    // An empty text must fail in the parser and not get as far as the revision check, as "[1]"
    // does above.
    EXPECT_NE(empty.error(), "Stale preview cache");
}

TEST(HomeCacheRecords, FourMebibytesIsTheLimitOnBothSides) {
    TempDir dir;
    // The writer sorts its keys differently, but the same keys and values give the same length,
    // which is all that is needed here.
    const std::string header = header_with(",\"origin\":\"o\",\"title\":null");
    // 12 is the magic and the length field together, so header and fill bring the record to
    // exactly 4194304 bytes.
    const std::size_t fill = rm::limits::preview_record_bytes - 12 - header.size();
    const Bytes exact_png(fill, 0x55);
    // The fill is no PNG, yet the record is built: this function packs the bytes without decoding
    // them, and the reader is the one to find out.
    auto exact = rm::preview_record_from_png(revision, "o", std::nullopt, exact_png);
    ASSERT_TRUE(exact) << exact.error();
    ASSERT_EQ(exact->size(), rm::limits::preview_record_bytes);
    ASSERT_TRUE(rm::write_preview_record_bytes(dir / "exact.kvp", *exact));
    // Read whole: the junk picture, not the size, is what fails.
    auto read = rm::read_preview_record(dir / "exact.kvp", revision);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().find("File exceeds"), std::string::npos) << read.error();

    const Bytes one_more(fill + 1, 0x55);
    auto refused = rm::preview_record_from_png(revision, "o", std::nullopt, one_more);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Preview cache record exceeds limit");
    Bytes too_long = *exact;
    too_long.push_back(0);
    EXPECT_EQ(rm::write_preview_record_bytes(dir / "long.kvp", too_long).error(), "Preview cache record exceeds limit");
    // The size is refused before anything is left on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "long.kvp"));
    // Written past the record writer, so that the reader's own limit is what gets tested.
    korvel_testkit::write_file(dir / "long.kvp", too_long);
    EXPECT_EQ(rm::read_preview_record(dir / "long.kvp", revision).error(), "File exceeds 4194304 byte input limit");
}

TEST(HomeCacheRecords, LongTitleIsCutSoTheRecordReadsBack) {
    TempDir dir;
    // The header text around the title takes 65 bytes here, so at most 4031 of the 6000 can fit
    // under the 4096-byte header limit.
    const std::string title = repeat("\xC3\xA9", 3000);  // 6000 bytes of "é"
    ASSERT_TRUE(rm::write_preview_record(dir / "t.kvp", revision, "Project preview", title, picture(2, 2)));
    auto read = rm::read_preview_record(dir / "t.kvp", revision);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->title);
    EXPECT_GT(read->title->size(), 3900u);
    // What was kept must be the start of the title, not merely a text of suitable length.
    EXPECT_EQ(title.compare(0, read->title->size(), *read->title), 0);
    EXPECT_EQ(read->title->size() % 2, 0u);  // never half a character
}

TEST(HomeCacheRecords, MetadataRecords) {
    // Just the key and its value, without braces, so the cases can put it at any place in the
    // object.
    const std::string r = "\"revision\":\"" + std::string(revision) + "\"";
    struct Case {
        std::string_view name;
        std::string text;
        std::string error;
        // The default has no title, project or author, which is what nulls and missing keys must
        // both read as.
        rm::HomeMetadata want = {};
    };
    // The limit counts characters: 256 of two bytes each pass as 512 bytes, 257 don't. A number is
    // an error here, unlike the title of a preview. The mere presence of "fields", even as null,
    // makes the record obsolete although its revision matches. The wanted values are in the order
    // title, project, author.
    const Case cases[] = {
        {"all three", "{\"author\":\"A\",\"project\":\"P\"," + r + ",\"title\":\"T\"}", "", {"T", "P", "A"}},
        {"nulls and missing", "{\"author\":null," + r + "}", ""},
        {"256 in two bytes each", "{" + r + ",\"project\":\"" + repeat("\xC3\xA9", 256) + "\"}", "",
         {std::nullopt, repeat("\xC3\xA9", 256), std::nullopt}},
        {"257", "{" + r + ",\"project\":\"" + repeat("\xC3\xA9", 257) + "\"}", "Invalid cached metadata"},
        {"a number", "{" + r + ",\"author\":7}", "Invalid cached metadata"},
        {"fields null", "{" + r + ",\"fields\":null}", "Obsolete metadata fields"},
        {"stale", "{\"revision\":\"7-2a-3e8-5-4\"}", "Stale metadata"},
        {"revision a number", "{\"revision\":5}", "Stale metadata"},
    };
    for (const Case& c : cases) {
        auto read = rm::parse_metadata_record(c.text, revision);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.name << ": " << read.error();
            EXPECT_EQ(*read, c.want) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), c.error) << c.name;
        }
    }
    EXPECT_FALSE(rm::parse_metadata_record("", revision));
}

TEST(HomeCacheRecords, MetadataWriterKeepsTheReadersBounds) {
    TempDir dir;
    const auto path = dir / "m.json";
    // Both values are over the reader's limit of 256 characters. Written uncut they would come
    // back as "Invalid cached metadata", so the writer has to shorten them.
    const rm::HomeMetadata long_values{repeat("\xE2\x82\xAC", 300), repeat("p", 257), std::nullopt};
    rm::write_metadata_record(path, revision, long_values);
    auto read = rm::read_metadata_record(path, revision);
    ASSERT_TRUE(read) << read.error();
    // 256 whole characters of three bytes, 768 bytes in all; a cut by bytes would give a shorter
    // text.
    EXPECT_EQ(read->title, repeat("\xE2\x82\xAC", 256));
    EXPECT_EQ(read->project, repeat("p", 256));
    EXPECT_EQ(read->author, std::nullopt);
    // The first 24 bytes are enough to show the sorted keys and that the missing author is written
    // as null.
    EXPECT_EQ(korvel_testkit::as_string(korvel_testkit::read_file(path)).substr(0, 24), "{\"author\":null,\"project\"");

    // 8194 bytes with the braces. The content is valid JSON, so the size is the reason for this
    // refusal.
    korvel_testkit::write_file(path, "{" + std::string(8192, ' ') + "}");
    EXPECT_EQ(rm::read_metadata_record(path, revision).error(), "File exceeds 8192 byte input limit");
}

TEST(HomeCacheRecords, PruningTouchesOnlyWellFormedRecordsOutsideTheList) {
    TempDir dir;
    const std::vector<rm::Entry> keep{"/p/kept.vuve"};
    const auto previews = dir / rm::names::previews;
    const auto metadata = dir / rm::names::metadata;
    std::filesystem::create_directories(previews);
    std::filesystem::create_directories(metadata);
    const std::string kept = rm::record_name(keep[0], "kvp");
    std::string upper = kept;
    // Only the 64 digits are raised, the extension stays. The name still has the form of a record
    // but no longer equals the kept one, so it is expected to go.
    for (std::size_t i = 0; i < 64; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    const std::string gone = rm::record_name("/p/gone.vuve", "kvp");
    // The right length, but "g" is no hex digit, so the file isn't taken for a record.
    const std::string non_hex = std::string(63, 'a') + "g.kvp";
    for (const std::string& name : {kept, upper, gone, non_hex, std::string("notes.kvp")})
        korvel_testkit::write_file(previews / name, "x");
    const std::string folder_name = rm::record_name("/p/folder", "kvp");
    // A folder and a link with perfectly good record names: pruning has to look at the kind of
    // entry as well as its name.
    std::filesystem::create_directory(previews / folder_name);
    const std::string link_name = rm::record_name("/p/link", "kvp");
    std::filesystem::create_symlink(previews / "notes.kvp", previews / link_name);
    const std::string kept_json = rm::record_name(keep[0], "json");
    const std::string gone_json = rm::record_name("/p/gone.vuve", "json");
    std::string shouting = gone_json;
    // Position 65 is just after the 64 digits and the dot. A record is recognised with its
    // extension in capitals too, and this one is deleted.
    shouting.replace(65, 4, "JSON");
    const std::string odd_json = std::string(64, 'z') + ".json";
    for (const std::string& name : {kept_json, shouting, odd_json, std::string("notes.kvp")})
        korvel_testkit::write_file(metadata / name, "x");

    // Stays in scope while the previews are pruned. prune_metadata() is given the parent folder
    // instead and takes the metadata lock itself, as the lock file checked at the end shows.
    auto lock = platform::cache::namespace_folder(previews);
    ASSERT_TRUE(lock) << lock.error();
    rm::prune_previews(previews, keep);
    rm::prune_metadata(dir.path(), keep);

    for (const std::string& name : {kept, non_hex, std::string("notes.kvp"), folder_name, link_name})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(previews / name))) << name;
    for (const std::string& name : {upper, gone}) EXPECT_FALSE(std::filesystem::exists(previews / name)) << name;
    for (const std::string& name : {kept_json, odd_json, std::string("notes.kvp")})
        EXPECT_TRUE(std::filesystem::exists(metadata / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(metadata / shouting));
    // The lock files lie beside the folders and not in them, out of reach of the pruning.
    EXPECT_TRUE(std::filesystem::exists(dir / ".home-previews-p1-r2.lock"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".home-metadata-p1-r2.lock"));
}

TEST(HomeCacheRecords, ASecondHolderIsRefusedAndWritesNothing) {
    TempDir dir;
    const auto metadata = dir / rm::names::metadata;
    const std::string gone = rm::record_name("/p/gone.vuve", "json");
    std::filesystem::create_directories(metadata);
    korvel_testkit::write_file(metadata / gone, "x");
    auto held = platform::cache::namespace_folder(metadata);
    ASSERT_TRUE(held) << held.error();

    std::string thread_error;
    // A second holder in the same process must be refused as well, which a lock owned by the
    // process as a whole would not do. Joining at once makes it sound to read `thread_error`
    // afterwards.
    std::thread([&] {
        auto second = platform::cache::namespace_folder(metadata);
        if (!second) thread_error = second.error();
        // An empty keep list would delete the file, so its survival shows that pruning gave up
        // without the lock.
        rm::prune_metadata(dir.path(), {});
    }).join();
    EXPECT_TRUE(thread_error.starts_with("Cache busy or unavailable: ")) << thread_error;
    EXPECT_TRUE(std::filesystem::exists(metadata / gone));

    // Forked only after the thread has ended. The child inherits the parent's open descriptors,
    // and even so its own attempt has to fail.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, 0 for the expected refusal. It leaves by _exit, so
    // no destructor runs and the temporary folder isn't removed under the parent.
    if (child == 0) {
        auto second = platform::cache::namespace_folder(metadata);
        rm::prune_metadata(dir.path(), {});
        ::_exit(!second && second.error().starts_with("Cache busy or unavailable: ") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so that is tested first; a crashed
    // child counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(metadata / gone));
}

}  // namespace
}  // namespace recent_metadata_records_test
