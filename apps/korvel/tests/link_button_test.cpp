// The link button: one open-link request per click.
#include "platform/link_button.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace link_button_test {
namespace {

using namespace ui_test;

TEST(LinkButton, OneOpenLinkRequestPerClick) {
    Frames f;
    f.in_english();
    std::optional<std::string> request;
    // Keeps the button's response from the latest frame; its rectangle tells the next frame where
    // to click.
    Response link{};
    auto frame = [&](std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) { link = platform::open_link::link_button(ui, "ui-help", "https://example.org/help", request); });
    };
    // The button must be laid out once before the click, or `link.rect` would still be the default
    // one.
    frame({});
    EXPECT_FALSE(request);
    frame(click(link.rect.center()));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "https://example.org/help");
    // Cleared by the test, so that a request found after the idle frames could only be a new one.
    request.reset();
    frame({});
    frame({});
    EXPECT_FALSE(request) << "no request without a click";
}

}  // namespace
}  // namespace link_button_test
