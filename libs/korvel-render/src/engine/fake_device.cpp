/*
 * Imitates a graphics device on the processor: it records uploads by id, checks that a frame
 * refers to things it holds, and draws nothing but clear colours. Pipelines, meshes, images,
 * captures, materials and target textures take their ids from the one counter `next_`, so an id of
 * one kind does not turn up as another's. A caller makes a target and its resources, polls its
 * pipelines past the creating stage, renders, and then reads the colour back. A set `refuse_`
 * field fails the next call that looks at it, with its text, and is emptied by that call.
 */
#include "korvel_render/engine/fake_device.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

namespace korvel_render::engine::device {

std::expected<PipelineId, std::string> FakeDevice::create_pipeline(const PipelineDesc& desc) {
    const PipelineId id = next_++;
    pipelines_[id] = Pipeline{desc.label, 0};
    return id;
}

// Being asked is what moves a pipeline along: with `creating_polls` at 2, the first two calls
// answer Creating and the third gives the outcome. `render` reads the same count, so a pipeline
// polled too few times cannot be drawn with.
PipelineStatus FakeDevice::pipeline_state(PipelineId id) {
    auto it = pipelines_.find(id);
    if (it == pipelines_.end()) return {PipelineState::Failed, "unknown pipeline"};
    if (it->second.polls < creating_polls) {
        ++it->second.polls;
        return {PipelineState::Creating, {}};
    }
    // Looked up by label on each call, so a label added to `failing` later also fails a pipeline
    // that has already answered Ok.
    if (auto f = failing.find(it->second.label); f != failing.end()) return {PipelineState::Failed, f->second};
    return {PipelineState::Ok, {}};
}

void FakeDevice::release_pipeline(PipelineId id) { pipelines_.erase(id); }

std::expected<void, std::string> FakeDevice::ensure_target(const TargetDesc& desc) {
    if (refuse_target) return std::unexpected(*std::exchange(refuse_target, std::nullopt));
    // An equal description keeps the texture id; a different one gets a new id, by which a holder
    // of the old texture can notice the change.
    if (target_ != desc) {
        target_ = desc;
        texture_ = next_++;
        ++target_changes_;
    }
    return {};
}

void FakeDevice::release_target() {
    // Releasing counts as a change only when there was a target, so a second release in a row
    // leaves the count alone.
    if (target_) ++target_changes_;
    target_.reset();
    texture_ = 0;
}

std::expected<MeshId, std::string> FakeDevice::upload_mesh(const MeshData& mesh) {
    if (refuse_upload) return std::unexpected(*std::exchange(refuse_upload, std::nullopt));
    const MeshId id = next_++;
    meshes_.emplace(id, mesh);
    return id;
}

void FakeDevice::release_mesh(MeshId id) { meshes_.erase(id); }

std::expected<ImageId, std::string> FakeDevice::upload_image(const ImageData& image) {
    if (refuse_upload) return std::unexpected(*std::exchange(refuse_upload, std::nullopt));
    const auto needed = resource_memory::required_features(image.format);
    // A format must have a known block layout, and every feature bit it needs must be among the
    // device's; having some of them is not enough.
    if (!resource_memory::block_layout(image.format) || (features & needed) != needed)
        return std::unexpected(std::string(resource_memory::texts::image_format));
    const ImageId id = next_++;
    images_.emplace(id, image);
    return id;
}

// Images and captures are released through the same call; as they share the id counter, at most
// one of the two erases finds something.
void FakeDevice::release_image(ImageId id) {
    images_.erase(id);
    captures_.erase(id);
}

std::expected<std::pair<ImageId, ImageId>, std::string> FakeDevice::filter_environment(ImageId cube) {
    if (refuse_filter) return std::unexpected(*std::exchange(refuse_filter, std::nullopt));
    auto source = images_.find(cube);
    if (source == images_.end()) {
        // A capture's id is told apart from an unknown one only for the message; neither can be
        // filtered.
        if (captures_.contains(cube)) return std::unexpected("capture " + std::to_string(cube) + " is not a cube");
        return std::unexpected("no image " + std::to_string(cube) + " on the device");
    }
    if (source->second.layers != 6) return std::unexpected("image " + std::to_string(cube) + " is not a cube");
    auto made = [](std::uint32_t side, std::uint32_t levels) {
        ImageData image;
        image.format = resource_memory::TextureFormat::Rgba16Float;
        image.width = image.height = side;
        image.layers = 6;
        for (std::uint32_t l = 0; l < levels; ++l) {
            // Each level holds six faces of 8-byte texels (four half floats), all zero: side 16
            // takes 16 × 16 × 6 × 8 = 12288 bytes. The side never drops below 1.
            const std::size_t s = std::max(side >> l, 1u);
            image.levels.emplace_back(s * s * 6 * 8, std::uint8_t{0});
        }
        return image;
    };
    const std::uint32_t side = source->second.width;
    // Levels go on while their side is at least 4: side 16 gives three (16, 8, 4), and a side
    // below 8 just one.
    std::uint32_t levels = 1;
    while ((side >> levels) >= 4) ++levels;
    const ImageId diffuse = next_++;
    images_.emplace(diffuse, made(std::clamp(side, 1u, 16u), 1));
    const ImageId specular = next_++;
    images_.emplace(specular, made(side, levels));
    ++filtered;
    return std::pair{diffuse, specular};
}

std::expected<ImageId, std::string> FakeDevice::create_capture(const CaptureDesc& desc) {
    if (refuse_capture) return std::unexpected(*std::exchange(refuse_capture, std::nullopt));
    const ImageId id = next_++;
    // Reads as transparent black until a frame clears it.
    captures_.emplace(id, Capture{desc, {0, 0, 0, 0}});
    return id;
}

std::expected<std::vector<float>, std::string> FakeDevice::read_capture(ImageId id) {
    auto it = captures_.find(id);
    if (it == captures_.end()) return std::unexpected("No capture " + std::to_string(id));
    std::vector<float> pixels;
    const std::uint64_t n = std::uint64_t{it->second.desc.width} * it->second.desc.height;
    pixels.reserve(n * 4);
    for (std::uint64_t i = 0; i < n; ++i) pixels.insert(pixels.end(), it->second.fill.begin(), it->second.fill.end());
    return pixels;
}

std::expected<MaterialId, std::string> FakeDevice::upload_material(const MaterialData& material) {
    if (refuse_upload) return std::unexpected(*std::exchange(refuse_upload, std::nullopt));
    // Image 0 means no texture; any other id must be an uploaded or filtered image, as captures
    // are not looked up here.
    if (material.base_colour_texture != 0 && !images_.contains(material.base_colour_texture))
        return std::unexpected("Unknown image " + std::to_string(material.base_colour_texture));
    const MaterialId id = next_++;
    materials_.emplace(id, material);
    return id;
}

void FakeDevice::release_material(MaterialId id) { materials_.erase(id); }

// Everything is checked before anything is written, so a frame that fails leaves the fills, the
// last cameras and the frame count as they were.
std::expected<void, std::string> FakeDevice::render(const std::vector<CameraPass>& cameras) {
    if (refuse_render) return std::unexpected(*std::exchange(refuse_render, std::nullopt));
    if (!target_) return std::unexpected(std::string("No model target to render into"));
    for (const auto& camera : cameras)
        for (const auto& item : camera.items) {
            auto p = pipelines_.find(item.pipeline);
            if (p == pipelines_.end() || p->second.polls < creating_polls || failing.contains(p->second.label))
                return std::unexpected("Pipeline " + std::to_string(item.pipeline) + " is not ready");
            if (!meshes_.contains(item.mesh)) return std::unexpected("Unknown mesh " + std::to_string(item.mesh));
            if (!materials_.contains(item.material))
                return std::unexpected("Unknown material " + std::to_string(item.material));
        }
    for (const auto& camera : cameras)
        if (camera.capture != 0 && !captures_.contains(camera.capture))
            return std::unexpected("Unknown capture " + std::to_string(camera.capture));
    // Each destination shows the clear colour of its first camera.
    bool target_cleared = false;
    std::set<ImageId> captures_cleared;
    for (const auto& camera : cameras) {
        if (camera.capture == 0) {
            // The first camera claims the target even when it clears nothing: if it has no clear
            // colour and the second has red, the target keeps its earlier fill.
            if (std::exchange(target_cleared, true) || !camera.clear) continue;
            const auto& c = *camera.clear;
            // Colour is sRGB-encoded but alpha only scaled: a linear 0.5 becomes 188 as colour and
            // 128 as alpha.
            fill_ = {encode_srgb(c[0]), encode_srgb(c[1]), encode_srgb(c[2]),
                     static_cast<std::uint8_t>(std::lround(std::clamp(c[3], 0.0f, 1.0f) * 255.0f))};
        } else if (captures_cleared.insert(camera.capture).second && camera.clear) {
            // Captures keep the clear colour as unencoded floats, which `read_capture` gives back
            // unchanged.
            captures_.at(camera.capture).fill = *camera.clear;
        }
    }
    last_ = cameras;
    ++frames_;
    return {};
}

std::optional<NativeTexture> FakeDevice::colour_texture() const {
    if (!target_) return std::nullopt;
    return NativeTexture{texture_, target_->width, target_->height};
}

std::expected<std::vector<std::uint8_t>, std::string> FakeDevice::read_colour() {
    if (!target_) return std::unexpected(std::string("No model target to read"));
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{target_->width} * target_->height * 4);
    // The product is taken in 64 bits so that a large target cannot wrap it. `fill_` is not reset
    // with the target, so a new one shows the last fill until a frame clears it.
    for (std::uint64_t i = 0; i < std::uint64_t{target_->width} * target_->height; ++i)
        pixels.insert(pixels.end(), fill_.begin(), fill_.end());
    return pixels;
}

}  // namespace korvel_render::engine::device
