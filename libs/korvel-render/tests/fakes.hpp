#pragma once
// Fakes of the GPU side: a queue whose submissions finish when the test says so (from any
// thread), a pipeline cache, prepared meshes and images and a mesh allocator held as plain maps.
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "korvel_render/gpu.hpp"

namespace korvel_render::fakes {

class FakeQueue final : public gpu::Queue {
public:
    void on_submitted_work_done(std::function<void()> done) override {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(++registered_, std::move(done));
    }
    // Callbacks of submissions up to `through` (counted in registration order) that the GPU
    // finished run in the next poll.
    void poll() override { run_finished(); }
    void finish_through(std::uint64_t through) {
        std::lock_guard lock(mutex_);
        finished_ = std::max(finished_, through);
    }
    // Runs the finished callbacks on the calling thread, as a device thread would.
    void run_finished() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            while (!pending_.empty() && pending_.front().first <= finished_) {
                due.push_back(std::move(pending_.front().second));
                pending_.erase(pending_.begin());
            }
        }
        for (auto& f : due) f();
    }
    std::uint64_t registered() const {
        std::lock_guard lock(mutex_);
        return registered_;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t registered_ = 0;
    std::uint64_t finished_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> pending_;
};

struct FakePipelines final : gpu::PipelineCache {
    std::uint64_t pending = 0;
    std::optional<std::string> failure;
    std::uint64_t waiting() const override { return pending; }
    std::optional<std::string> first_failure() const override { return failure; }
};

struct FakeMeshes final : gpu::PreparedMeshes {
    std::map<gpu::AssetId, bool> meshes;  // prepared meshes: whether indexed
    std::optional<bool> indexed(const gpu::AssetId& id) const override {
        auto it = meshes.find(id);
        if (it == meshes.end()) return std::nullopt;
        return it->second;
    }
};

struct FakeImages final : gpu::PreparedImages {
    std::set<gpu::AssetId> images;
    bool prepared(const gpu::AssetId& id) const override { return images.contains(id); }
};

struct FakeAllocator final : gpu::MeshAllocator {
    std::map<gpu::AssetId, gpu::MeshSlabs> placed;
    std::map<std::uint32_t, gpu::Slab> slabs;
    gpu::MeshSlabs slabs_of(const gpu::AssetId& id) const override {
        auto it = placed.find(id);
        return it == placed.end() ? gpu::MeshSlabs{} : it->second;
    }
    bool holds(const gpu::AssetId& id) const override { return placed.contains(id); }
    std::optional<gpu::Slab> slab(std::uint32_t id) const override {
        auto it = slabs.find(id);
        if (it == slabs.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace korvel_render::fakes

#include "korvel_render/model/target.hpp"

namespace korvel_render::fakes {

struct FakeUpload final : model::target::UploadView {
    bool busy = false;
    std::uint64_t count = 0;
    const model::bridge::Scene* complete_scene = nullptr;
    std::uint64_t complete_token = 0;
    std::vector<gpu::AssetId> images, materials;
    bool in_flight() const override { return busy; }
    std::uint64_t counter() const override { return count; }
    bool complete_and_current(const model::bridge::Scene& scene, std::uint64_t token) const override {
        return &scene == complete_scene && token == complete_token;
    }
    std::vector<gpu::AssetId> image_identities() const override { return images; }
    std::vector<gpu::AssetId> material_identities() const override { return materials; }
    korvel_base::json::Value whole_model(const model::bridge::Scene&) const override {
        korvel_base::json::Object summary;
        summary.insert_or_assign("draws", 3);
        return summary;
    }
};

}  // namespace korvel_render::fakes
