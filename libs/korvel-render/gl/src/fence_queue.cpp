// Completion callbacks over GL fences.
#include "korvel_render/gl/fence_queue.hpp"

#include <vector>

#include "gl.hpp"

namespace korvel_render::gl {

FenceQueue::~FenceQueue() {
    for (auto& f : fences_) glDeleteSync(static_cast<GLsync>(f.sync));
}

void FenceQueue::on_submitted_work_done(std::function<void()> done) {
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!sync) {
        // Without a fence the work is waited for here, so the callback is never lost.
        glFinish();
        if (done) done();
        return;
    }
    // The fence must reach the GPU, or a poll that does not flush would never see it signalled.
    glFlush();
    fences_.push_back({sync, std::move(done)});
}

void FenceQueue::poll() {
    std::vector<std::function<void()>> due;
    while (!fences_.empty()) {
        const GLenum status = glClientWaitSync(static_cast<GLsync>(fences_.front().sync), 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED && status != GL_WAIT_FAILED) break;
        glDeleteSync(static_cast<GLsync>(fences_.front().sync));
        due.push_back(std::move(fences_.front().done));
        fences_.pop_front();
    }
    // Callbacks run after the queue is consistent, so one may register more work.
    for (auto& f : due)
        if (f) f();
}

}  // namespace korvel_render::gl
