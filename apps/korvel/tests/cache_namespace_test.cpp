/*
 * Checks how a cache folder is claimed: each test works in its own temporary directory, calls
 * namespace_folder and looks at the claim or the error text it returns. A claim lasts as long as
 * the returned value, so the first test uses a scope to hold it and then let it go. The other two
 * put a symlink or a plain file in the way and compare exact messages.
 */
#include "platform/cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "korvel_testkit/testkit.hpp"

namespace cache_namespace_test {
namespace fs = std::filesystem;

TEST(CacheNamespace, CreatedUnderItsLockAndHeldOnce) {
    korvel_testkit::TempDir dir;
    const auto folder = dir / "Cache" / "display-p4-r1";
    {
        auto first = platform::cache::namespace_folder(folder);
        ASSERT_TRUE(first) << first.error();
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_regular_file(dir / "Cache" / ".display-p4-r1.lock"));
        EXPECT_EQ(fs::file_size(dir / "Cache" / ".display-p4-r1.lock"), 0u);

        auto second = platform::cache::namespace_folder(folder);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "Cache busy or unavailable: lock acquisition failed because the operation would block");
    }
    // The inner scope has ended and released the claim, so the folder can be claimed again
    // although it already exists.
    EXPECT_TRUE(platform::cache::namespace_folder(folder));
}

TEST(CacheNamespace, RefusesWhatIsNotAFolder) {
    korvel_testkit::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    korvel_testkit::write_file(dir / "file", "x");
    for (const char* name : {"link", "file"}) {
        auto r = platform::cache::namespace_folder(dir / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "Cache namespace is not a directory");
    }
}

TEST(CacheNamespace, FoldersThatCannotBeMadeGiveTheSystemText) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "blocker", "x");
    auto below_file = platform::cache::namespace_folder(dir / "blocker" / "ns");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error(), "Not a directory (os error 20)");
}
}  // namespace cache_namespace_test
