// The accessibility records file the window writes for its tests: one line per drawn frame with
// each record's fields, and one more frame after every change.
#include "host/ui_records.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "korvel_testkit/testkit.hpp"
#include "korvel_ui/tk.hpp"

namespace ui_records_test {
namespace {

using namespace ui::tk;

TEST(UiRecords, OneLinePerFrameWithEachRecordsFields) {
    AccessNode button{Id{42}, Role::Button, "Menu \"main\"", Rect{{1224, 16}, {1256.5f, 48}}, true, true, std::nullopt, false};
    AccessNode label{Id{7}, Role::Label, "1.2.0", Rect{{24, 776}, {60, std::numeric_limits<float>::infinity()}}, false, false, std::nullopt, std::nullopt};
    AccessNode box{Id{9}, Role::CheckBox, "Walls", Rect{{0, 0}, {80, 24}}, true, false, false, std::nullopt};
    EXPECT_EQ(host::UiRecordsFile::line(3, {button, label, box}),
              R"({"frame":3,"records":[{"id":42,"role":"button","label":"Menu \"main\"","rect":[1224,16,1256.5,48],"enabled":true,)"
              R"("focused":true,"toggled":false},{"id":7,"role":"label","label":"1.2.0","rect":[24,776,60,null],"enabled":false,"focused":false},)"
              R"({"id":9,"role":"checkbox","label":"Walls","rect":[0,0,80,24],"enabled":true,"focused":false,"checked":false}]})");
}

// A frame whose records changed is followed by the next frame's line even when that one is the
// same, so that a reader can tell a frame that held from one still being replaced; unchanged
// frames after that write nothing.
TEST(UiRecords, EachChangeIsFollowedByOneMoreFrame) {
    korvel_testkit::TempDir dir;
    auto file = host::UiRecordsFile::open((dir / "records.jsonl").string());
    ASSERT_TRUE(file);
    const AccessNode a{Id{1}, Role::Button, "Menu", Rect{{0, 0}, {10, 10}}, true, false, std::nullopt, std::nullopt};
    AccessNode b = a;
    b.rect = Rect{{20, 0}, {30, 10}};
    const std::vector<std::vector<AccessNode>> frames{{a}, {a}, {a}, {b}, {a}, {a}, {a}};
    for (std::size_t i = 0; i < frames.size(); ++i) file->write(i + 1, frames[i]);
    file.reset();
    std::ifstream in(dir / "records.jsonl");
    std::vector<std::string> numbers;
    for (std::string line; std::getline(in, line);) numbers.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(numbers, (std::vector<std::string>{R"({"frame":1)", R"({"frame":2)", R"({"frame":4)", R"({"frame":5)", R"({"frame":6)"}));
}

}  // namespace
}  // namespace ui_records_test
