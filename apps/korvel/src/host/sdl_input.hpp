#pragma once
// The windowing layer's key codes and touch gestures in the host's terms.
#include "host/flight.hpp"
#include "host/keyboard.hpp"

struct SDL_Window;

namespace host::sdl {

input::Code code_from_scancode(int scancode);
input::LogicalKey logical_from_keycode(int keycode, input::Code code);

// The zoom factor of a pinch whose fingers' spread changed by `spread_change` (a fraction of the
// touch surface; positive apart): exp(4 × change), so that pinching out and back returns to 1.
float pinch_factor(float spread_change);

// The primary window's pointer for Explore: the locked grab is the windowing layer's relative
// mouse mode. Positions are physical pixels; the windowing layer's own are window units.
class ExplorePointer final : public flight::PointerWindow {
public:
    ExplorePointer(SDL_Window* window, std::uint32_t id, bool focused) : window_(window), id_(id), focused_(focused) {}
    std::uint32_t id() const override { return id_; }
    bool focused() const override { return focused_; }
    float scale_factor() const override;
    std::optional<::ui::tk::Vec2> pointer_position() const override;
    void lock_pointer() override;
    bool pointer_locked() const override;
    void hide_pointer() override;
    void release_pointer() override;
    void move_pointer(::ui::tk::Vec2 position) override;

private:
    SDL_Window* window_;
    std::uint32_t id_;
    bool focused_;
};

}  // namespace host::sdl
