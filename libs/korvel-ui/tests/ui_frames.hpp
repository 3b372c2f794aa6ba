#pragma once
// Scripted frames of the UI layer without a window: a context with both theme styles, a clock
// that advances by 50 ms a frame, and the input helpers the UI tests share.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui_test {

using namespace ui::tk;

// The built-in catalogs with English chosen, in the regional format `region`; loaded once per
// region for the test program.
inline std::shared_ptr<const localization::Localization> english(std::string_view region = "en-US") {
    static std::map<std::string, std::shared_ptr<const localization::Localization>, std::less<>> loaded;
    if (auto it = loaded.find(region); it != loaded.end()) return it->second;
    auto formatter = localization::regional_formatter(region);
    if (!formatter) return nullptr;
    auto base = localization::Localization::load(*formatter);
    if (!base) return nullptr;
    auto chosen = localization::Localization::for_language(**base, *formatter, "en");
    if (!chosen) return nullptr;
    return loaded[std::string(region)] = *chosen;
}

struct Frames {
    std::shared_ptr<Context> ctx = Context::create();
    Rect screen{{0, 0}, {800, 600}};
    double time = 1.0;
    bool window_focused = true;

    Frames() {
        ctx->set_renderer(false);
        ui::theme::install_palette(*ctx, Theme::Light);
        ui::theme::install_palette(*ctx, Theme::Dark);
    }
    // With the English catalog stored where every message lookup finds it.
    Frames& in_english(std::string_view region = "en-US") {
        ui::store_localization(*ctx, english(region));
        return *this;
    }
    FullOutput run(std::vector<InputEvent> events, const std::function<void(Ui&)>& body) {
        RawInput raw;
        raw.screen_rect = screen;
        raw.time = time;
        raw.focused = window_focused;
        time += 0.05;
        raw.events = std::move(events);
        ctx->begin_frame(std::move(raw));
        ctx->root("test-root", body);
        return ctx->end_frame();
    }
    FullOutput run(const std::function<void(Ui&)>& body) { return run({}, body); }
    // The accessibility record labelled `label` in the last frame, or nothing.
    std::optional<AccessNode> node(std::string_view label) const {
        for (const auto& n : ctx->access_records())
            if (n.label == label) return n;
        return std::nullopt;
    }
    // Whether the last frame painted the text `text`.
    bool shows(std::string_view text) const {
        for (const auto& s : ctx->shapes())
            if (s.kind == Shape::Text && s.text == text) return true;
        return false;
    }
    // The text shapes of the last frame that read `text`.
    std::vector<Shape> text_shapes(std::string_view text) const {
        std::vector<Shape> out;
        for (const auto& s : ctx->shapes())
            if (s.kind == Shape::Text && s.text == text) out.push_back(s);
        return out;
    }
    // The texts painted in the last frame, in painting order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : ctx->shapes())
            if (s.kind == Shape::Text) out.push_back(s.text);
        return out;
    }
    // The shapes painted in the area named `name` in the last frame.
    std::vector<Shape> shapes_in(std::string_view name) const {
        std::vector<Shape> out;
        for (const auto& s : ctx->shapes())
            if (s.area == Id::from(name)) out.push_back(s);
        return out;
    }
};

// Frames of a panel's body in a child 700 points high at (20, 20), `width` wide.
struct Panels {
    Frames f;
    Panels() { f.in_english(); }
    FullOutput frame(std::vector<InputEvent> events, float width, const std::function<void(Ui&)>& body) {
        return f.run(std::move(events), [&](Ui& ui) { ui.child(Rect::from_min_size({20, 20}, {width, 700}), Direction::TopDown, body); });
    }
    std::vector<Shape> all(Shape::Kind kind) const {
        std::vector<Shape> out;
        for (const auto& s : f.ctx->shapes())
            if (s.kind == kind) out.push_back(s);
        return out;
    }
};

// Frames of a choice list's body in a 300-point column at (10, 10), with the accessible records
// of its field and of the open list's entries.
struct Lists {
    Frames f;
    Lists() { f.in_english(); }
    // Runs `body` in a 300-point column at (10, 10).
    FullOutput frame(std::vector<InputEvent> events, const std::function<void(Ui&)>& body) {
        return f.run(std::move(events), [&](Ui& ui) { ui.child(Rect::from_min_size({10, 10}, {300, 500}), Direction::TopDown, body); });
    }
    std::optional<AccessNode> field() const {
        for (const auto& n : f.ctx->access_records())
            if (n.role == Role::ComboBox) return n;
        return std::nullopt;
    }
    std::vector<AccessNode> entries() const {
        std::vector<AccessNode> out;
        for (const auto& n : f.ctx->access_records())
            if (n.role == Role::Button) out.push_back(n);
        return out;
    }
    // The open list's entry labelled `label` (the field may show the same text).
    AccessNode entry_node(std::string_view label) const {
        for (const auto& n : entries())
            if (n.label == label) return n;
        return AccessNode{};
    }
    Vec2 entry(std::string_view label) const { return entry_node(label).rect.center(); }
};

inline InputEvent press(Key k, Modifiers m = {}) { return KeyEvent{k, k, true, false, m}; }
inline InputEvent move_to(Vec2 p) { return PointerMoved{p}; }
inline InputEvent button_down(Vec2 p) { return PointerButtonEvent{p, PointerButton::Primary, true, {}}; }
inline InputEvent button_up(Vec2 p) { return PointerButtonEvent{p, PointerButton::Primary, false, {}}; }
inline std::vector<InputEvent> click(Vec2 p) { return {move_to(p), button_down(p), button_up(p)}; }

}  // namespace ui_test
