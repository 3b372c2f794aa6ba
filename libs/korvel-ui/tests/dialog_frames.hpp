#pragma once
// Scripted frames of modal dialogs on a window of a given size, with the English catalog, and
// the dialog descriptions the tests open.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_ui/dialog.hpp"
#include "ui_frames.hpp"

namespace ui_test {

using ui::DialogWindow;

struct Dialogs {
    Frames f;
    Dialogs(float width = 1280, float height = 800) {
        f.in_english();
        f.screen = Rect{{0, 0}, {width, height}};
    }
    FullOutput frame(std::vector<InputEvent> events, const std::function<void(Ui&)>& body) { return f.run(std::move(events), body); }
    std::optional<AccessNode> window(std::string_view title) const {
        for (const auto& n : f.ctx->access_records())
            if (n.role == Role::Window && n.label == title) return n;
        return std::nullopt;
    }
};

inline DialogWindow titled(std::string id, std::string title, float width = 520) {
    DialogWindow w = DialogWindow::make(std::move(id));
    w.title = std::move(title);
    w.width = width;
    return w;
}

}  // namespace ui_test
