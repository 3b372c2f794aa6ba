#pragma once
// Scripted frames of the whole shell: the host's record built around the real application core
// over the scripted reader, English chosen, and one frame at a time with the host's two halves
// around the UI pass, as the windowed host runs them.
#include <functional>
#include <memory>
#include <vector>

#include "application_support.hpp"
#include "host/record.hpp"
#include "host/services.hpp"
#include "korvel_ui/tk.hpp"

namespace shell_test {

using namespace ui::tk;
namespace cmd = korvel_app::application::commands;

struct ShellFrames {
    host::HostUi host;
    korvel_app::testing::ScriptedReader* reader = nullptr;
    Rect screen{{0, 0}, {1280, 800}};
    float ppp = 1;
    double time = 1.0;
    // The modifiers held through the frames (none: only the events say).
    std::optional<Modifiers> held;

    ShellFrames() {
        host.ui = Context::create();
        host.ui->set_renderer(false);
        auto owned = std::make_unique<korvel_app::testing::ScriptedReader>();
        reader = owned.get();
        reader->name = "Tower";
        auto built = host::ui::build(*host.ui, 8192, korvel_app::application::Application::create(std::move(owned)), {});
        if (!built) throw std::runtime_error(built.error());
        host.app = std::move(built->app);
        host.localization = std::move(built->localization);
    }
    korvel_app::application::Application& app() { return host.app->app; }
    Context& ctx() { return *host.ui; }

    // One frame; `after` runs inside it once the shell has been laid out.
    FullOutput run(std::vector<InputEvent> events = {}, const std::function<void(Ui&)>& after = {}) {
        RawInput raw;
        raw.screen_rect = screen;
        raw.native_pixels_per_point = ppp;
        raw.time = time;
        time += 0.05;
        raw.events = std::move(events);
        raw.modifiers = held;
        host.ui->begin_frame(std::move(raw));
        host::services::update_memory_and_history(host, *host.ui, 1, app().reading().load_generation);
        host.ui->root("korvel-root", [&](Ui& root) {
            ui::shell::window_frame(host, root);
            if (after) after(root);
        });
        host::services::release_and_pace(host, *host.ui);
        return host.ui->end_frame();
    }

    // A project whose catalog is open with no content of it shown.
    void open_catalog(std::size_t sheets = 3) {
        app().execute(cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
        reader->finish_open(korvel_app::testing::sheets(sheets));
        app().home_shown = false;
    }
    // A project with its first sheet on view.
    void open_sheet() {
        app().execute(cmd::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        reader->finish_open(korvel_app::testing::sheets(3));
        reader->finish_sheet();
        app().execute(cmd::SheetLoaded{});
    }

    std::vector<Shape> texts() const {
        std::vector<Shape> out;
        for (const auto& s : host.ui->shapes())
            if (s.kind == Shape::Text) out.push_back(s);
        return out;
    }
    std::optional<Shape> text_shape(std::string_view text) const {
        for (const auto& s : host.ui->shapes())
            if (s.kind == Shape::Text && s.text == text) return s;
        return std::nullopt;
    }
    std::optional<AccessNode> node(std::string_view label) const {
        for (const auto& n : host.ui->access_records())
            if (n.label == label) return n;
        return std::nullopt;
    }
};

inline InputEvent press(Key k, Modifiers m = {}) { return KeyEvent{k, k, true, false, m}; }
inline InputEvent move_to(Vec2 p) { return PointerMoved{p}; }
inline std::vector<InputEvent> click(Vec2 p) {
    return {PointerMoved{p}, PointerButtonEvent{p, PointerButton::Primary, true, {}}, PointerButtonEvent{p, PointerButton::Primary, false, {}}};
}
inline Modifiers ctrl() {
    Modifiers m;
    m.ctrl = m.command = true;
    return m;
}

}  // namespace shell_test
