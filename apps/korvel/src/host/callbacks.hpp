#pragma once
// The small callables the host hands to other threads: the repaint callback, which asks the UI
// context for a repaint of its root viewport, and the event-loop wake, which makes the windowing
// layer run a frame. Each may be called through a shared reference any number of times, or
// consumed by one call, after which it holds nothing. A request that cannot be delivered (the
// context or the loop is gone) is dropped silently.
#include <functional>
#include <utility>

#include "korvel_ui/tk.hpp"

namespace host {

namespace services {
class RepaintCallback {
public:
    explicit RepaintCallback(::ui::tk::RepaintHandle handle) : handle_(std::move(handle)) {}
    void operator()() const& { handle_.request(); }
    void operator()() && {
        handle_.request();
        handle_ = ::ui::tk::RepaintHandle{};
    }

private:
    ::ui::tk::RepaintHandle handle_;
};
}  // namespace services

class WakeEventLoop {
public:
    explicit WakeEventLoop(std::function<void()> post) : post_(std::move(post)) {}
    void operator()() const& {
        if (post_) post_();
    }
    void operator()() && {
        if (post_) std::exchange(post_, nullptr)();
    }

private:
    std::function<void()> post_;
};

}  // namespace host
