// The failure as one copyable text, as the home page and the export dialog show it.
#include "ui/shell/status.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace status_test {
namespace {

using namespace ui_test;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

TEST(FailureDetailsText, TheMessageThenTheDetail) {
    Frames f;
    f.in_english();
    std::string with, without;
    f.run([&](Ui& ui) {
        with = ui::failure_details_text(ui, Failure::with_detail(UserFailure::ExportNotSaved, "disk full"));
        without = ui::failure_details_text(ui, Failure(UserFailure::ExportNotSaved));
    });
    EXPECT_EQ(with, without + "\nDetails: disk full");
    EXPECT_FALSE(without.empty());
    EXPECT_EQ(without.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace status_test
