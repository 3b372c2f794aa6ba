/*
 * Covers where the application keeps its state and how paths are shown to the user. The state
 * folder is taken from LOCALAPPDATA, then XDG_DATA_HOME, then HOME, and the settings, recents,
 * window and access files all sit directly inside it. The remaining tests cover the size bound on
 * thumbnail files and the name displayed for a path.
 */
#include "host/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "korvel_testkit/testkit.hpp"
#include "platform/paths.hpp"

namespace state_paths_test {
using korvel_testkit::ScopedEnv;
using korvel_testkit::TempDir;

TEST(StateFolder, FromLocalAppData) {
    {
        ScopedEnv env("LOCALAPPDATA", "/home/u/.local/state");
        EXPECT_EQ(host::settings::state_folder(), std::filesystem::path("/home/u/.local/state/Tavlix"));
        EXPECT_EQ(*host::settings::settings_path(), "/home/u/.local/state/Tavlix/settings.json");
        EXPECT_EQ(*host::settings::recents_path(), "/home/u/.local/state/Tavlix/recents.json");
        EXPECT_EQ(*host::settings::window_path(), "/home/u/.local/state/Tavlix/window.json");
        EXPECT_EQ(*host::settings::agent_access_path(), "/home/u/.local/state/Tavlix/agent-access.json");
        EXPECT_EQ(host::settings::cache_folder(), std::filesystem::path("/home/u/.local/state/Tavlix/Cache/display-p4-r1"));
        EXPECT_EQ(host::settings::window_path()->parent_path(), host::settings::recents_path()->parent_path());
    }
    // Only absolute values are usable. Without a state folder each path function returns an error,
    // and the text depends on the file: recents and window share one message, settings and agent
    // access the other.
    for (const char* unusable : {"relative", "./here"}) {
        ScopedEnv env("LOCALAPPDATA", std::string(unusable));
        EXPECT_FALSE(host::settings::state_folder()) << unusable;
        EXPECT_FALSE(host::settings::cache_folder());
        EXPECT_EQ(host::settings::settings_path().error(), "Settings storage requires LOCALAPPDATA");
        EXPECT_EQ(host::settings::recents_path().error(), "Recent-file storage requires LOCALAPPDATA");
        EXPECT_EQ(host::settings::window_path().error(), "Recent-file storage requires LOCALAPPDATA");
        EXPECT_EQ(host::settings::agent_access_path().error(), "Settings storage requires LOCALAPPDATA");
    }
}

TEST(StateFolder, WithoutLocalAppDataTheUserDataFolder) {
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    {
        ScopedEnv data("XDG_DATA_HOME", "/x/data");
        EXPECT_EQ(host::settings::state_folder(), std::filesystem::path("/x/data/Tavlix"));
    }
    // An empty LOCALAPPDATA counts as unset, and a relative XDG_DATA_HOME is passed over, so the
    // lookup reaches HOME and appends .local/share.
    ScopedEnv empty_local("LOCALAPPDATA", "");
    ScopedEnv relative_data("XDG_DATA_HOME", "relative");
    {
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(host::settings::state_folder(), std::filesystem::path("/home/u/.local/share/Tavlix"));
        EXPECT_EQ(*host::settings::settings_path(), "/home/u/.local/share/Tavlix/settings.json");
    }
    // With the last source gone there is no folder at all, rather than a relative or default one.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(host::settings::state_folder());
}

TEST(StateFolder, ThumbnailFileBound) {
    TempDir dir;
    const auto limit = host::settings::limits::thumbnail_file_bytes;
    // The bound is inclusive: a file of exactly the limit is read whole, one byte more is refused.
    korvel_testkit::write_file(dir / "exact", korvel_testkit::Bytes(limit, 7));
    korvel_testkit::write_file(dir / "over", korvel_testkit::Bytes(limit + 1, 7));
    auto exact = host::settings::read_thumbnail_file(dir / "exact");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), limit);
    EXPECT_EQ(host::settings::read_thumbnail_file(dir / "over").error().text(), "Thumbnail cache file too large");
    // A folder is refused as invalid, while a missing file keeps its NotFound kind, so callers can
    // tell an absent thumbnail from a bad one.
    EXPECT_EQ(host::settings::read_thumbnail_file(dir.path()).error().text(), "Invalid thumbnail cache file");
    EXPECT_EQ(host::settings::read_thumbnail_file(dir / "missing").error().kind, korvel_base::IoErrorKind::NotFound);
    // A special file that never ends costs at most the limit plus one byte.
    EXPECT_EQ(host::settings::read_thumbnail_file("/dev/zero").error().text(), "Thumbnail cache file too large");
}

TEST(DisplayName, LastComponentOrWholePath) {
    struct Case {
        std::string_view path, name;
    };
    // Trailing slashes and "." segments are ignored, so "/projects/./" gives "projects". A path
    // with no final name, such as "/" or one ending in "..", is shown whole. A byte that is not
    // UTF-8 turns into U+FFFD (EF BF BD), unlike in a source key, where it stays distinguishable.
    const Case cases[] = {
        {"/projects/Tower.pdf", "Tower.pdf"},
        {"Tower.pdf", "Tower.pdf"},
        {"/projects/Tower/", "Tower"},
        {"/projects/./", "projects"},
        {"/", "/"},
        {"/projects/..", "/projects/.."},
        {"", ""},
        {"/p/\xff.vuve", "\xEF\xBF\xBD.vuve"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::display_name(c.path), c.name) << c.path;
}
}  // namespace state_paths_test
