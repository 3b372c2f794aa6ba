// A sheet's schedule row in the window as a user tries it, under the virtual X server: a generated
// project whose sheet lists three elements of its model in one row. The row, clicked, shows its
// list card; a line opens its element's card with "1 of 3" and "Back to list", which returns to
// the list with the keyboard focus on that line. Skipped without Xvfb.
#include <gtest/gtest.h>

// The project writers reach the readers' headers, which the X headers' macros would break.
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"

#include <thread>

#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
namespace layout = korvel_testkit::layout;
namespace mdp = korvel_testkit::mdp;
using korvel_testkit::vuve::guid_text;
using namespace window_check;

// The label without the isolation marks around formatted numbers, raw or escaped.
std::string plain(std::string text) {
    for (std::string_view mark : {"\u2068", "\u2069", "\\u2068", "\\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    return text;
}

std::optional<Record> find_where(const std::vector<Record>& records, const std::function<bool(const Record&)>& which) {
    for (const Record& r : records)
        if (which(r)) return r;
    return std::nullopt;
}

// One raster sheet whose drawing's view lists the elements 0xe001 to 0xe003 in one schedule row;
// one model that describes them as doors D-1 to D-3 of the library part Door 90.
fs::path project(const fs::path& folder) {
    korvel_testkit::raster_sheet::Sheet sheet{.title = "Door schedule"};
    sheet.layout = [](const std::string& id, const std::string& width, const std::string& height) {
        layout::Layout l;
        l.id = id;
        l.width = width;
        l.height = height;
        l.drawings.resize(1);
        l.drawings[0].frame = layout::FramePoly{"0;0;0.254;0.1524"};
        layout::ElemLink row;
        row.box = "0.05;0.05;0.12;0.09";
        row.elems.clear();
        for (std::uint64_t n : {0xe001, 0xe002, 0xe003}) row.elems.push_back({.id = guid_text(n)});
        l.drawings[0].views[0].element_link_lists = {layout::ElemLinkList{{row}}};
        return l.text();
    };
    korvel_testkit::vuve::ModelSpec model{.title = "Building"};
    model.mdp_payload = [](const std::string&) {
        mdp::MdpBuilder b;
        for (std::uint64_t n : {0xe001, 0xe002, 0xe003})
            b.element({.id = guid_text(n),
                       .name = "D-" + std::to_string(n - 0xe000),
                       .type = "DOOR",
                       .blocks = {{"General", {{"Type", "Door", ""}, {"Library Part Name", "Door 90", ""}}}}});
        return b.build();
    };
    const fs::path file = folder / "doors.vuve";
    korvel_testkit::write_file(file, korvel_testkit::raster_sheet::bxpk_project({sheet}, {model}));
    return file;
}

class WindowScheduleRow : public ProgramWindow {};

TEST_F(WindowScheduleRow, TheRowListsItsElementsAnEntryOpensItsCardAndBackReturnsToIt) {
    const fs::path file = project(state_.path());
    launch({file.string()}, "Zoom in");
    const auto entry = [](std::string_view name) {
        return [name](const Record& r) { return r.role == "button" && r.label.starts_with("Door 90") && r.label.ends_with(name); };
    };
    const auto labels = [&] {
        std::string all;
        for (const Record& r : records()) all += r.label + " | ";
        return all;
    };
    // The row on the sheet, named by its element count; a click opens its list.
    std::optional<Record> row;
    const auto is_row = [](const Record& r) { return plain(r.label) == "3 elements"; };
    ASSERT_TRUE(eventually([&] { return (row = find_where(records(), is_row)).has_value(); })) << "the row; the labels: " << labels();
    click(*row);
    ASSERT_TRUE(eventually([&] { return find_where(records(), entry("D-1")).has_value(); })) << "the row's list card; the labels: " << labels();
    const auto first = find_where(records(), entry("D-1"));
    ASSERT_TRUE(first);
    EXPECT_GT(first->x0, 1280 - 368 - 8) << "the card at the top right";
    EXPECT_TRUE(find_where(records(), entry("D-2")) && find_where(records(), entry("D-3")));

    // The first line opens its element's card in list mode.
    ASSERT_TRUE(press_where([&](const std::vector<Record>& r) { return find_where(r, entry("D-1")); }));
    EXPECT_TRUE(eventually([&] {
        const auto now = records();
        return find_where(now, [](const Record& r) { return plain(r.label).starts_with("1 of 3"); }) &&
               find_where(now, [](const Record& r) { return r.label == "Back to list"; });
    })) << "the element's card with its place; the labels: " << labels();

    // Back to the list: the list again, the keyboard focus on the line it came from.
    ASSERT_TRUE(press("Back to list"));
    EXPECT_TRUE(eventually([&] {
        const auto line = find_where(records(), entry("D-1"));
        return line && line->focused;
    })) << "the focus on the first line; the labels: " << labels();
    close_window(display_, *window_);
    EXPECT_EQ(child_->wait(20s).exit_code, 0) << errors();
}

}  // namespace
