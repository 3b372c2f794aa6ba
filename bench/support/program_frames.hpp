#pragma once
// The program's UI context for the UI benchmarks: its fonts, palettes and English catalog, meshes
// built as for a window but no GPU; and one frame of it at 60 frames a second.
#include <functional>
#include <memory>

#include "host/record.hpp"
#include "korvel_ui/tk.hpp"
#include "ui_gallery/pages.hpp"

namespace bench {

class ProgramFrames {
public:
    explicit ProgramFrames(ui::tk::Rect screen) : screen_(screen), ctx_(ui::tk::Context::create()) {
        ctx_->set_renderer(true);
        ready_ = host::ui::prepare_context(*ctx_).has_value() && ui_gallery::install_english(*ctx_);
    }
    // False when the fonts or the catalogs could not be installed.
    bool ready() const { return ready_; }
    ui::tk::Context& ctx() { return *ctx_; }
    // One frame: `body` runs between the frame's start and end (it places its own areas).
    ui::tk::FullOutput frame(const std::function<void(ui::tk::Context&)>& body) {
        ui::tk::RawInput raw;
        raw.screen_rect = screen_;
        raw.time = time_ += 1.0 / 60;
        ctx_->begin_frame(std::move(raw));
        body(*ctx_);
        return ctx_->end_frame();
    }

private:
    ui::tk::Rect screen_;
    std::shared_ptr<ui::tk::Context> ctx_;
    bool ready_ = false;
    double time_ = 0;
};

}  // namespace bench
