/*
 * Exercises the stored window state through its three steps: load builds a record from a path,
 * observe folds a reported size and maximized flag into record.current, and save writes when
 * current differs from saved. Failures travel on the record as well: one without a usable path
 * sits in target, while one from a bad file sits in load_failure. Files live in a temporary
 * directory and are compared as exact text, so key order and spacing are part of what is checked.
 */
#include "korvel_app/persistence/window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_testkit/testkit.hpp"

namespace persistence_window_test {
using namespace korvel_app::persistence::window;
using korvel_app::failure::Failure;
using korvel_testkit::TempDir;
using korvel_testkit::file_text;

namespace {

// Used both as input for load and as the text save must produce. The keys are in alphabetical
// order without spaces, and a writer that changed either would fail the comparison.
const std::string example = R"({"data":{"fullscreen":false,"maximized":true,"size":[1440,900]},"schema_version":1,"store":"window"})";

}  // namespace

TEST(WindowLoad, DefaultsFailuresAndSavedState) {
    TempDir dir;
    const auto path = dir / "window.json";

    // load accepts an expected path. When it holds an error instead, the text becomes a Failure in
    // target and load_failure stays empty, because no file was read; the state falls back to the
    // defaults.
    auto unavailable = load(std::unexpected(std::string("Recent-file storage requires LOCALAPPDATA")));
    EXPECT_EQ(std::get<Failure>(unavailable.target).fmt(), "state.unreadable: Recent-file storage requires LOCALAPPDATA");
    EXPECT_FALSE(unavailable.load_failure);
    EXPECT_EQ(unavailable.current, WindowState{});

    auto missing = load(path);
    EXPECT_FALSE(missing.load_failure);
    EXPECT_EQ(missing.current, WindowState{});
    // Loading only reads: a missing file counts as a first start and must not be created here.
    EXPECT_FALSE(std::filesystem::exists(path));

    korvel_testkit::write_file(path, example);
    auto loaded = load(path);
    EXPECT_FALSE(loaded.load_failure);
    const WindowState expected{Size{1440, 900}, false, true};
    EXPECT_EQ(loaded.saved, expected);
    EXPECT_EQ(loaded.current, expected);

    // 700 is under the smallest accepted width of 800. The size is not dropped on its own: the
    // load is reported as failed and current holds the defaults.
    korvel_testkit::write_file(path, R"({"data":{"size":[700,900]},"schema_version":1,"store":"window"})");
    auto small = load(path);
    ASSERT_TRUE(small.load_failure);
    EXPECT_EQ(small.load_failure->fmt(), "state.unreadable: Invalid window size; file: " + path.string());
    EXPECT_EQ(small.current, WindowState{});

    // The schema number gets its own failure code, so a file with a higher number than 1 is told
    // apart from a damaged one, even though its data object is empty.
    korvel_testkit::write_file(path, R"({"data":{},"schema_version":3,"store":"window"})");
    EXPECT_EQ(load(path).load_failure->fmt(), "state.newer: schema 3");
}

TEST(WindowObserve, RecordsUsableSizes) {
    struct Case {
        const char* name;
        WindowState before;
        float width, height;
        bool maximized;
        WindowState after;
    };
    const WindowState sized{Size{1000, 700}, false, false};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Unusable sizes fall into two groups. A finite size that is too small, such as 799 by 600,
    // clears the stored size, while one that is not finite, negative or above 32768 leaves the
    // whole state as it was. The sign counts after rounding: -5 is negative and ignored, but -0.2
    // rounds to negative zero, counts as too small and clears the size.
    const Case cases[] = {
        {"rounded half away from zero", {}, 1439.5f, 899.5f, false, {Size{1440, 900}, false, false}},
        {"smallest", {}, 800.f, 600.f, false, {Size{800, 600}, false, false}},
        {"largest", {}, 32768.f, 32768.f, false, {Size{32768, 32768}, false, false}},
        {"too narrow forgets the size", sized, 799.f, 600.f, false, {std::nullopt, false, false}},
        {"maximized keeps the size", sized, 3000.f, 2000.f, true, {Size{1000, 700}, false, true}},
        {"fullscreen changes nothing", {Size{1000, 700}, true, false}, 1200.f, 800.f, true, {Size{1000, 700}, true, false}},
        {"not finite", sized, nan, 700.f, false, sized},
        {"infinite height", sized, 900.f, inf, false, sized},
        {"negative", sized, -5.f, 700.f, false, sized},
        {"beyond the largest", sized, 32769.f, 700.f, false, sized},
        {"negative zero", sized, -0.2f, 700.f, false, {std::nullopt, false, false}},
        {"unmaximizing", {Size{1000, 700}, false, true}, 1100.f, 750.f, false, {Size{1100, 750}, false, false}},
    };
    for (const auto& c : cases) {
        // Only current is filled in, so observe is tested without a file or an earlier load.
        WindowPersistence record;
        record.current = c.before;
        observe(record, c.width, c.height, c.maximized);
        EXPECT_EQ(record.current, c.after) << c.name;
    }
}

TEST(WindowSave, WritesOnlyWhatChanged) {
    TempDir dir;
    const auto path = dir / "window.json";
    auto record = load(path);
    ASSERT_TRUE(save(record));  // nothing changed: nothing written, no lock file either
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The order matters: the plain window supplies 1440 by 900, then the maximized report sets the
    // flag and leaves that size alone. The file therefore holds 1440 by 900 and not 2560 by 1400.
    observe(record, 1440.f, 900.f, false);
    observe(record, 2560.f, 1400.f, true);
    ASSERT_TRUE(save(record));
    EXPECT_EQ(file_text(path), example);
    // A successful save brings saved up to current, which is what makes the next save a no-op.
    EXPECT_EQ(record.saved, record.current);

    // Saved equals current now: a second save writes nothing.
    std::filesystem::remove(path);
    ASSERT_TRUE(save(record));
    EXPECT_FALSE(std::filesystem::exists(path));

    // An absent size never removes a stored one; another key written meanwhile stays.
    korvel_testkit::write_file(path, R"({"data":{"size":[1440,900],"zoom":2},"schema_version":1,"store":"window"})");
    record = load(path);
    // 700 is too narrow, so current loses its size while saved still has 1440 by 900. fullscreen
    // is set by hand afterwards, since observe takes no such argument and would ignore the report
    // if the flag were already set. The result gains no maximized key, as that value did not
    // change.
    observe(record, 700.f, 600.f, false);
    record.current.fullscreen = true;
    ASSERT_TRUE(save(record));
    EXPECT_EQ(file_text(path), R"({"data":{"fullscreen":true,"size":[1440,900],"zoom":2},"schema_version":1,"store":"window"})");
}

TEST(WindowSave, FailuresLeaveTheFile) {
    TempDir dir;
    const auto path = dir / "window.json";
    const std::string small = R"({"data":{"size":[700,900]},"schema_version":1,"store":"window"})";
    korvel_testkit::write_file(path, small);
    auto record = load(path);
    observe(record, 1024.f, 768.f, false);
    // The second attempt shows that a failed save does not mark the record as saved: it tries
    // again, fails the same way and still leaves the unreadable file untouched.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto saved = save(record);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().fmt(), "state.unreadable: Invalid window size; file: " + path.string());
        EXPECT_EQ(file_text(path), small);
    }

    // Without a path the record can still be observed, and save returns the failure kept in
    // target.
    auto unavailable = load(std::unexpected(std::string("Recent-file storage requires LOCALAPPDATA")));
    observe(unavailable, 1024.f, 768.f, false);
    EXPECT_EQ(save(unavailable).error().fmt(), "state.unreadable: Recent-file storage requires LOCALAPPDATA");

    auto fresh = load(dir / "other" / "window.json");
    observe(fresh, 1024.f, 768.f, false);
    // The spawner refuses to start the task that save asks for under the name checked below. The
    // failure reaches the caller, and saved stays behind current, so the change is still pending.
    korvel_base::RefusingSpawner refusing;
    auto refused = save(fresh, refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().fmt(), "viewer.failed: Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(refusing.refused(), std::vector<std::string>{"korvel-window-save"});
    EXPECT_NE(fresh.saved, fresh.current);
}
}  // namespace persistence_window_test
