#pragma once
// A device without a GPU for tests and benchmarks: it keeps what it is given, answers pipeline
// states as scripted, and "renders" by remembering the frame's cameras and filling the colour
// image with the first camera's clear colour.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::engine::device {

class FakeDevice final : public Device {
public:
    // How many state questions a new pipeline answers `Creating` before it is `Ok`.
    std::uint32_t creating_polls = 0;
    // A pipeline whose label is here fails with that log once it stops creating.
    std::map<std::string, std::string> failing;
    // Refusals scripted per call kind; each is returned (and cleared) by the next such call.
    std::optional<std::string> refuse_target;
    std::optional<std::string> refuse_upload;
    std::optional<std::string> refuse_render;
    std::optional<std::string> refuse_capture;
    std::optional<std::string> refuse_filter;
    // The compressed formats it claims to sample; every one unless a test masks some off.
    gpu::FeatureBits features = gpu::features::texture_compression_bc | gpu::features::texture_compression_etc2 |
                                gpu::features::texture_compression_astc;

    std::expected<PipelineId, std::string> create_pipeline(const PipelineDesc& desc) override;
    PipelineStatus pipeline_state(PipelineId id) override;
    void release_pipeline(PipelineId id) override;
    std::expected<void, std::string> ensure_target(const TargetDesc& desc) override;
    void release_target() override;
    std::expected<MeshId, std::string> upload_mesh(const MeshData& mesh) override;
    void release_mesh(MeshId id) override;
    std::expected<ImageId, std::string> upload_image(const ImageData& image) override;
    void release_image(ImageId id) override;
    // A capture "drawn" shows its first camera's clear colour.
    std::expected<ImageId, std::string> create_capture(const CaptureDesc& desc) override;
    std::expected<std::vector<float>, std::string> read_capture(ImageId id) override;
    gpu::FeatureBits sampled_features() const override { return features; }
    // What it claims for the effects passes; nothing unless a test says.
    EffectLimits effects{};
    EffectLimits effect_limits() const override { return effects; }
    // Counts the calls that free bloom's textures.
    std::uint32_t bloom_releases = 0;
    void release_bloom_textures() override { ++bloom_releases; }
    // A cube it holds "filtered" into two new images: a diffuse cube of at most 16 texels a side
    // (one level) and a specular cube of the source's side with levels down to 4 texels, both of
    // zero-filled RGBA 16-bit floats. Counted in `filtered`.
    std::expected<std::pair<ImageId, ImageId>, std::string> filter_environment(ImageId cube) override;
    std::uint64_t filtered = 0;
    std::expected<MaterialId, std::string> upload_material(const MaterialData& material) override;
    void release_material(MaterialId id) override;
    std::expected<void, std::string> render(const std::vector<CameraPass>& cameras) override;
    std::optional<NativeTexture> colour_texture() const override;
    std::expected<std::vector<std::uint8_t>, std::string> read_colour() override;

    // What tests look at.
    std::optional<TargetDesc> target() const { return target_; }
    std::size_t pipelines() const { return pipelines_.size(); }
    std::size_t meshes() const { return meshes_.size(); }
    std::size_t materials() const { return materials_.size(); }
    std::size_t images() const { return images_.size(); }
    std::size_t captures() const { return captures_.size(); }
    std::optional<CaptureDesc> capture(ImageId id) const {
        auto it = captures_.find(id);
        return it == captures_.end() ? std::nullopt : std::optional(it->second.desc);
    }
    const ImageData* image(ImageId id) const {
        auto it = images_.find(id);
        return it == images_.end() ? nullptr : &it->second;
    }
    const MeshData* mesh(MeshId id) const {
        auto it = meshes_.find(id);
        return it == meshes_.end() ? nullptr : &it->second;
    }
    const MaterialData* material(MaterialId id) const {
        auto it = materials_.find(id);
        return it == materials_.end() ? nullptr : &it->second;
    }
    std::uint64_t frames() const { return frames_; }
    std::uint64_t target_changes() const { return target_changes_; }
    const std::vector<CameraPass>& last_frame() const { return last_; }

private:
    struct Pipeline {
        std::string label;
        std::uint32_t polls = 0;
    };
    std::uint64_t next_ = 1;
    std::map<PipelineId, Pipeline> pipelines_;
    std::map<MeshId, MeshData> meshes_;
    std::map<MaterialId, MaterialData> materials_;
    std::map<ImageId, ImageData> images_;
    struct Capture {
        CaptureDesc desc;
        Colour fill;
    };
    std::map<ImageId, Capture> captures_;
    std::optional<TargetDesc> target_;
    std::uint64_t texture_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t target_changes_ = 0;
    std::vector<CameraPass> last_;
    std::array<std::uint8_t, 4> fill_{0, 0, 0, 0};
};

}  // namespace korvel_render::engine::device
