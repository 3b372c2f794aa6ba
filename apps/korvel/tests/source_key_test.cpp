/*
 * Checks that a source key is the canonical path of a file or folder, written as UTF-16
 * little-endian bytes. The tests build real files in a temporary folder, because links and dot
 * segments are resolved against the file system. They also fix how undecodable bytes are kept, the
 * length limit and the error texts.
 */
#include "platform/source_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "korvel_base/utf16.hpp"
#include "korvel_testkit/testkit.hpp"

namespace source_key_test {
namespace fs = std::filesystem;
using korvel_testkit::TempDir;

namespace {
// Expected keys are built as bytes with the low byte first: 'T' becomes 54 00.
std::vector<std::uint8_t> le(std::u16string_view units) { return korvel_base::utf16::to_le_bytes(units); }
}  // namespace

TEST(SourceKey, SpellingsOfOneFileGiveOneKey) {
    TempDir dir;
    korvel_testkit::write_file(dir / "Tower.vuve", "x");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "Tower.vuve", dir / "link.vuve");
    const auto canonical = fs::canonical(dir / "Tower.vuve").string();

    auto key = platform::source_key((dir / "Tower.vuve").string());
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, le(korvel_base::utf16::from_utf8(canonical)));
    EXPECT_EQ(platform::source_key((dir / "link.vuve").string()), key);
    EXPECT_EQ(platform::source_key((dir / "sub" / ".." / "./Tower.vuve").string()), key);
    // A folder has a key too.
    EXPECT_TRUE(platform::source_key(dir.path().string()));
}

TEST(SourceKey, CharactersOutsideTheBasicPlaneAndInvalidBytes) {
    TempDir dir;
    const std::string name = "\xF0\x9F\x8F\xA0-\xFF.vuve";  // U+1F3E0, '-', a byte that is not UTF-8
    korvel_testkit::write_file(dir / name, "x");
    auto key = platform::source_key((dir / name).string());
    ASSERT_TRUE(key);
    const auto folder = korvel_base::utf16::from_utf8(fs::canonical(dir.path()).string() + "/");
    // U+1F3E0 takes two code units, D83C DFE0. The stray byte FF becomes the lone surrogate DCFF
    // (DC00 + FF) instead of a replacement character, so names that differ only in such bytes keep
    // different keys.
    EXPECT_EQ(*key, le(folder + u"\U0001F3E0-" + std::u16string(1, char16_t(0xDCFF)) + u".vuve"));
}

TEST(SourceKey, Failures) {
    TempDir dir;
    auto missing = platform::source_key((dir / "missing.pdf").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().fmt(), "source.unavailable: missing.pdf: No such file or directory (os error 2)");

    // 2048 code units make 4096 bytes and are accepted; one more unit is too long.
    const auto base = fs::canonical(dir.path()).string() + "/";
    for (std::size_t units : {std::size_t{2048}, std::size_t{2049}}) {
        // Build a path of `units` ASCII characters out of folders of at most 200 characters.
        std::string path = base;
        // Each pass adds 201 characters and the loop stops with 1 to 201 left for the file name.
        // With a base of 20 and 2048 units, ten passes reach 2030 and leave 18.
        while (path.size() + 201 < units) {
            path += std::string(200, 'd') + "/";
            // The second round meets folders made by the first; create_directory accepts an
            // existing one without an error.
            fs::create_directory(path);
        }
        path += std::string(units - path.size(), 'f');
        ASSERT_EQ(path.size(), units);
        korvel_testkit::write_file(path, "x");
        auto key = platform::source_key(path);
        if (units == 2048) {
            ASSERT_TRUE(key);
            EXPECT_EQ(key->size(), 4096u);
        } else {
            ASSERT_FALSE(key);
            // The message carries only the last path component, here the run of 'f' after the
            // final slash, not the whole long path.
            EXPECT_EQ(key.error().fmt(), "limit.too_large: " + std::string(units - path.rfind('/') - 1, 'f') +
                                             ": source path exceeds 4096 bytes");
        }
        fs::remove(path);
    }
}
}  // namespace source_key_test
