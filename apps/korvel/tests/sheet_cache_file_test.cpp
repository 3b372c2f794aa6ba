/*
 * Writes tile files and odd filesystem objects into a temporary directory and checks what
 * read_sheet_file returns: the tile's size, block format and bytes, or an error with an exact kind
 * and text. The largest size accepted here is 274,496 bytes; a file one byte longer is refused.
 * The last test drives read_at_most directly on open descriptors, with a byte bound and an
 * expected size that may be wrong.
 */
#include "platform/cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "korvel_base/io.hpp"
#include "korvel_testkit/ktx2_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace sheet_cache_file_test {
namespace {

namespace fs = std::filesystem;
namespace ktx2 = korvel_testkit::ktx2;
using korvel_base::IoErrorKind;
using korvel_testkit::Bytes;
using korvel_testkit::TempDir;

TEST(SheetCacheFile, ReadsTheTile) {
    TempDir dir;
    korvel_testkit::write_file(dir / "tile.ktx2", korvel_testkit::from_hex(ktx2::bc7_1x1_hex));
    fs::create_symlink(dir / "tile.ktx2", dir / "link.ktx2");
    // The same checks run on the link, so following a symbolic link to a regular file must give
    // the tile itself.
    for (const char* name : {"tile.ktx2", "link.ktx2"}) {
        auto tile = platform::cache::read_sheet_file(dir / name);
        ASSERT_TRUE(tile) << name << ": " << tile.error().text();
        EXPECT_EQ(tile->width, 1u);
        EXPECT_EQ(tile->height, 1u);
        EXPECT_EQ(tile->block_format, korvel_content::sheet_image::bc7_srgb);
        EXPECT_EQ(tile->data, ktx2::blocks(1, 1));
    }
}

TEST(SheetCacheFile, LargestFileReachesTheReaderWhole) {
    TempDir dir;
    // The blocks end the file, so a read cut short anywhere leaves the level outside the bytes.
    auto file = ktx2::tile(152, 258, 258);
    // One byte below the "one-over" file in Refusals, so the two tests together pin the limit from
    // both sides.
    file.pad_to = 274'496;
    file.padding = ktx2::Padding::BeforeLevels;
    korvel_testkit::write_file(dir / "exact", ktx2::write(file));
    auto tile = platform::cache::read_sheet_file(dir / "exact");
    ASSERT_TRUE(tile) << tile.error().text();
    EXPECT_EQ(tile->data, ktx2::blocks(258, 258));
}

TEST(SheetCacheFile, Refusals) {
    TempDir dir;
    // Builds the same 9 by 9 tile for both calls and changes the total size alone.
    auto padded = [&](std::size_t size) {
        auto file = ktx2::tile(146, 9, 9);
        file.pad_to = size;
        return ktx2::write(file);
    };
    korvel_testkit::write_file(dir / "one-over", padded(274'497));
    korvel_testkit::write_file(dir / "far-over", padded(1'048'576));
    korvel_testkit::write_file(dir / "empty", Bytes{});
    korvel_testkit::write_file(dir / "text", "not a tile");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "folder-link");
    // mkfifo reports failure through its return value, and without the pipe its case would see a
    // missing file instead.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        fs::path path;
        IoErrorKind kind;
        std::string_view text;
    };
    // Unacceptable content gives one text, a directory another, and a missing path keeps the
    // system's own message together with the NotFound kind.
    const Case cases[] = {
        {dir / "one-over", IoErrorKind::Other, "Invalid native sheet KTX2"},
        {dir / "far-over", IoErrorKind::Other, "Invalid native sheet KTX2"},
        {dir / "empty", IoErrorKind::Other, "Invalid native sheet KTX2"},
        {dir / "text", IoErrorKind::Other, "Invalid native sheet KTX2"},
        // A pipe nobody writes to reads as empty instead of holding the reader.
        {dir / "pipe", IoErrorKind::Other, "Invalid native sheet KTX2"},
        // A device that never ends is read only up to the bound.
        {"/dev/zero", IoErrorKind::Other, "Invalid native sheet KTX2"},
        {dir / "folder", IoErrorKind::Other, "Invalid sheet cache file"},
        {dir / "folder-link", IoErrorKind::Other, "Invalid sheet cache file"},
        {dir / "missing", IoErrorKind::NotFound, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto r = platform::cache::read_sheet_file(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().kind, c.kind) << c.path;
        EXPECT_EQ(r.error().text(), c.text) << c.path;
    }
}

TEST(BoundedRead, StopsAtTheBoundOrTheEnd) {
    TempDir dir;
    Bytes content(100'000);
    // Seven is odd, so 256 neighbouring bytes all differ, and content shifted by a few bytes would
    // not compare equal.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    korvel_testkit::write_file(dir / "f", content);
    struct Case {
        std::size_t max_bytes;
        std::uint64_t expected_size;
        std::size_t got;
    };
    // The bound decides and the expected size is a hint: with a bound of 99,999 and a hint of
    // 100,000, the read stops at 99,999.
    const Case cases[] = {
        {200'000, 100'000, 100'000},  // the size as the file reports it
        {200'000, 0, 100'000},        // a size unknown: the buffer grows
        {200'000, 10, 100'000},       // a stale, smaller size
        {100'000, 100'000, 100'000},
        {99'999, 100'000, 99'999},
        {1, 0, 1},
        {0, 100'000, 0},
    };
    for (const auto& c : cases) {
        // A fresh descriptor starts at offset 0; a shared one would go on where the previous case
        // stopped.
        korvel_base::UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        auto r = korvel_base::read_at_most(fd.get(), c.max_bytes, c.expected_size);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(c.got))) << c.max_bytes;
    }
    korvel_base::UniqueFd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    auto endless = korvel_base::read_at_most(zero.get(), 300'000, 0);
    ASSERT_TRUE(endless);
    EXPECT_EQ(endless->size(), 300'000u);
    // A directory can be opened for reading, so the failure comes from the read itself.
    korvel_base::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC));
    auto failed = korvel_base::read_at_most(folder.get(), 10, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, IoErrorKind::IsDirectory);
}

}  // namespace
}  // namespace sheet_cache_file_test
