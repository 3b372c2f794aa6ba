#pragma once
// The render queue over GL fences: each registered callback gets a fence after the work issued
// so far and runs in the poll that finds it signalled. Polls never wait; while fences are
// pending the frame loop polls again within `limits::fence_poll_ms`.
#include <cstdint>
#include <deque>
#include <functional>

#include "korvel_render/gpu.hpp"

namespace korvel_render::gl {

namespace limits {
// The longest the frame loop sleeps between polls while fences are pending.
inline constexpr int fence_poll_ms = 1;
}  // namespace limits

class FenceQueue final : public korvel_render::gpu::Queue {
public:
    FenceQueue() = default;
    FenceQueue(const FenceQueue&) = delete;
    FenceQueue& operator=(const FenceQueue&) = delete;
    ~FenceQueue() override;

    void on_submitted_work_done(std::function<void()> done) override;
    void poll() override;
    bool pending() const { return !fences_.empty(); }

private:
    struct Fence {
        void* sync;
        std::function<void()> done;
    };
    std::deque<Fence> fences_;
};

}  // namespace korvel_render::gl
