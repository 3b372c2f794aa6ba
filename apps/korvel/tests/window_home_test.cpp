// The home page in the windowed program under the virtual X server: a state folder whose recent
// files name two generated projects (previews of known colours, titles), a real PDF, a missing
// path and a folder. What the page shows is read from the accessibility records and the window's
// pixels; the two home caches are looked at on disk. Skipped without Xvfb.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "home_fixtures.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_base/blake3.hpp"
#include "korvel_testkit/testkit.hpp"
// The X headers last: their macros clash with names in the headers above.
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_check::count_near;
using window_check::find;
using window_check::last_records;
using window_check::read_text;
using Rgb = std::array<int, 3>;

constexpr Rgb alpha_colour{200, 30, 40};
constexpr Rgb warning_colour{0x8C, 0x4B, 0x05};

std::string record_name(const std::string& entry, std::string_view extension) {
    return korvel_base::blake3::to_hex(korvel_base::blake3::hash(std::string_view(entry))) + "." + std::string(extension);
}

class WindowHome : public window_check::ProgramWindow {
protected:
    void write_recents(const std::vector<std::string>& list) {
        fs::create_directories(state_ / "Tavlix");
        auto text = korvel_app::history::recents_document(list);
        ASSERT_TRUE(text) << text.error();
        korvel_testkit::write_file(state_ / "Tavlix" / "recents.json", *text);
    }
    // Starts `tavlix` and waits until its window draws a record labelled `label`.
    void launch(std::string_view label) { ProgramWindow::launch({}, label); }
    window_check::Pixels screenshot(const std::string& name) {
        const auto s = grab();
        window_check::save(s, name);
        return s;
    }
    // Waits for the preview of `entry`, the selected row, in its colour in the details card, right
    // of the list. The program admits a preview only while the machine keeps a reserve of free
    // memory, and a preview refused while other work filled it shows "Preview unavailable" until
    // its row is clicked again, as a user would; the clicks are far enough apart never to make a
    // double click, which would open the project.
    bool preview_shown(const std::string& name, const std::string& entry) {
        std::optional<std::chrono::steady_clock::time_point> clicked;
        return window_check::eventually([&] {
            const auto s = screenshot(name);
            if (count_near(s, s.width / 2, 0, s.width, s.height, alpha_colour, 6) > 400) return true;
            const auto now = std::chrono::steady_clock::now();
            if (shown("Preview unavailable") && (!clicked || now - *clicked > 2s))
                if (const auto row = shown(entry)) {
                    click(*row);
                    clicked = now;
                }
            return false;
        });
    }
    fs::path cache() const { return state_ / "Tavlix" / "Cache" / "display-p4-r1" / "home-p1"; }
};

TEST_F(WindowHome, RecentFilesWithPreviewsStatusesAndCachedRecords) {
    const fs::path projects = state_ / "projects";
    fs::create_directories(projects / "a folder.vuve");
    korvel_testkit::write_file(projects / "alpha.vuve", home_test::home_project("Alpha tower", {200, 30, 40}, 320, 200));
    korvel_testkit::write_file(projects / "beta.vuve", home_test::home_project("Beta hall", {20, 160, 60}));
    std::vector<std::string> list{(projects / "alpha.vuve").string(), (projects / "beta.vuve").string()};
    const fs::path real = "/work/shared/fixtures/real/pdf";
    if (fs::is_directory(real))
        for (const auto& item : fs::directory_iterator(real))
            if (item.is_regular_file()) {
                fs::copy_file(item.path(), projects / "drawing.pdf");
                list.push_back((projects / "drawing.pdf").string());
                break;
            }
    list.push_back((projects / "gone.vuve").string());
    list.push_back((projects / "a folder.vuve").string());
    write_recents(list);

    launch("Recent files");
    for (const std::string& entry : list)
        ASSERT_TRUE(window_check::eventually([&] { return find(last_records(records_), entry).has_value(); })) << entry;
    EXPECT_TRUE(preview_shown("home-first.png", list[0])) << read_text(state_ / "stderr.txt");
    EXPECT_TRUE(window_check::eventually([&] { return find(last_records(records_), "Alpha tower").has_value(); }))
        << "the preview's title in the card";

    // The last two rows carry the warning-coloured file icon, the first ones do not. The statuses
    // come from the metadata workers, which may answer well after the preview on a busy machine.
    std::vector<window_check::Record> records;
    window_check::Pixels s;
    auto icon_pixels = [&](const std::string& entry) {
        const auto row = find(records, entry);
        if (!row) return -1;
        const int x = static_cast<int>(row->x0) + 16, y = row->cy() - 10;
        return count_near(s, x, y, x + 20, y + 20, warning_colour, 40);
    };
    EXPECT_TRUE(window_check::eventually([&] {
        records = last_records(records_);
        s = screenshot("home-rows.png");
        return icon_pixels(list[list.size() - 1]) > 3 && icon_pixels(list[list.size() - 2]) > 3;
    })) << icon_pixels(list[list.size() - 1]) << " and " << icon_pixels(list[list.size() - 2]) << " warning pixels";
    EXPECT_EQ(icon_pixels(list[0]), 0);

    // Both caches hold the projects' records.
    const fs::path preview_record = cache() / "home-previews-p1-r2" / record_name(list[0], "kvp");
    const fs::path metadata_record = cache() / "home-metadata-p1-r2" / record_name(list[0], "json");
    const fs::path second_metadata = cache() / "home-metadata-p1-r2" / record_name(list[1], "json");
    ASSERT_TRUE(window_check::eventually([&] { return fs::exists(preview_record) && fs::exists(metadata_record); }));
    EXPECT_TRUE(window_check::eventually([&] { return fs::exists(second_metadata); }));
    struct stat before_preview {}, before_metadata {};
    ASSERT_EQ(::stat(preview_record.c_str(), &before_preview), 0);
    ASSERT_EQ(::stat(metadata_record.c_str(), &before_metadata), 0);

    // A second start shows the preview from the cache and rewrites neither record.
    launch("Recent files");
    EXPECT_TRUE(preview_shown("home-second.png", list[0]));
    struct stat after_preview {}, after_metadata {};
    ASSERT_EQ(::stat(preview_record.c_str(), &after_preview), 0);
    ASSERT_EQ(::stat(metadata_record.c_str(), &after_metadata), 0);
    EXPECT_EQ(after_preview.st_ino, before_preview.st_ino);
    EXPECT_EQ(after_preview.st_mtim.tv_nsec, before_preview.st_mtim.tv_nsec);
    EXPECT_EQ(after_metadata.st_ino, before_metadata.st_ino);
}

TEST_F(WindowHome, NoRecentFilesShowTheWelcomeForm) {
    write_recents({});
    launch("Open file");
    EXPECT_FALSE(find(last_records(records_), "Recent files"));
}

}  // namespace
