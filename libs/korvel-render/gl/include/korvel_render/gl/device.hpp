#pragma once
// The model renderer's device over the current OpenGL context: pipelines compiled in the
// background where the driver can, the model target, meshes in slabs, sampled images,
// base-colour materials and the frame's camera passes. Below OpenGL 4.5 the device still exists, so the sheets keep drawing
// and the model view reports why it cannot: every pipeline fails with the refusal and no target
// can be made.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvel_render/engine/device.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/image.hpp"
#include "korvel_render/gl/mesh.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/gl/program_binaries.hpp"
#include "korvel_render/gl/target.hpp"

namespace korvel_render::gl {

class SkyboxPass;
class ShadowMaps;
class HdrStage;
class OcclusionStage;
class BloomStage;
class EnvironmentFilter;
namespace atmosphere {
class AtmospherePass;
struct Background;
}
class AntiAliasing;
class InstanceCulling;
class VisibleTriangles;
class DepthPyramid;
class DrawRehearsal;

// Counts of the GPU culling of the last frame that culled, summed over its cameras: the copies
// of culled items, those the frustum left out, those the depth hid, and those drawn (by the
// frustum step or the early step of occlusion culling, and by its late step).
struct CullingCounts {
    std::uint64_t tested = 0;
    std::uint64_t outside = 0;
    std::uint64_t hidden = 0;
    std::uint64_t drawn_early = 0;
    std::uint64_t drawn_late = 0;
    bool operator==(const CullingCounts&) const = default;
};

class ModelDevice final : public korvel_render::engine::device::Device {
public:
    explicit ModelDevice(Capabilities caps);
    ~ModelDevice() override;

    std::expected<engine::device::PipelineId, std::string> create_pipeline(const engine::device::PipelineDesc& desc) override;
    engine::device::PipelineStatus pipeline_state(engine::device::PipelineId id) override;
    void release_pipeline(engine::device::PipelineId id) override;
    std::expected<void, std::string> ensure_target(const engine::device::TargetDesc& desc) override;
    void release_target() override;
    void make_ahead(const std::optional<Ahead>& ahead) override;
    // Whether a target made ahead is held that no caller has asked for yet; for checks.
    bool holds_made_ahead() const { return made_ahead_; }
    std::expected<engine::device::MeshId, std::string> upload_mesh(const engine::device::MeshData& mesh) override;
    void release_mesh(engine::device::MeshId id) override;
    std::expected<engine::device::ImageId, std::string> upload_image(const engine::device::ImageData& image) override;
    void release_image(engine::device::ImageId id) override;
    std::expected<engine::device::ImageId, std::string> create_capture(const engine::device::CaptureDesc& desc) override;
    std::expected<std::vector<float>, std::string> read_capture(engine::device::ImageId id) override;
    // Whether the capture holds its depth buffer, which it does only in frames that draw into it.
    bool holds_capture_depth(engine::device::ImageId id) const;
    gpu::FeatureBits sampled_features() const override;
    korvel_render::engine::device::EffectLimits effect_limits() const override;
    // Compute shaders and indirect draws: from OpenGL 4.3, so wherever the model view is drawn.
    bool gpu_culling() const override;
    // The counts of the last frame that culled; waits for the GPU. For checks and benchmarks.
    CullingCounts culling_counts() const;
    // The same for the copies of the shadow casters, of the last cascade culled.
    CullingCounts caster_culling_counts() const;
    // Why the culling of the last frame that culled failed (its items were then drawn whole).
    const std::optional<std::string>& culling_failure() const { return culling_failure_; }
    void retire_with(const completion::GpuCompletion& clock) override;
    void release_bloom_textures() override;
    // Whether bloom's textures are kept (from the last frame with bloom until they are released).
    bool holds_bloom_textures() const;
    // Counts the camera passes whose ambient occlusion was drawn, for checks; why the last
    // ambient occlusion or bloom that was asked for could not be drawn, when it could not.
    std::uint64_t occlusion_passes() const { return occlusion_passes_; }
    const std::optional<std::string>& effects_failure() const { return effects_failure_; }
    // Whether the opaque items' programs bring a single-sampled target's ambient occlusion to
    // their pixels from its half-resolution blur (so the occlusion's own upsample pass and its
    // full image are left out), rather than reading the full image; for a check that compares
    // the two. On by default.
    void upsample_occlusion_in_shading(bool in_shading) {
        occlusion_in_shading_ = in_shading;
        shown_.reset();
    }
    // Whether a single-sampled prepass marks the triangles it finds nearest, so that the opaque
    // pass draws those alone (visible_triangles.hpp), rather than every triangle; for a check
    // that compares the two. On by default. Counts the camera passes whose opaque items drew so,
    // and why the last that was asked for could not (they then drew every triangle).
    void draw_visible_triangles(bool on) {
        visible_triangles_ = on;
        shown_.reset();
    }
    std::uint64_t visible_triangle_passes() const { return visible_triangle_passes_; }
    // Whether a camera's atmosphere draws its sky ahead of the model, where the model's opaque
    // items then cover their own pixels (device.cpp), so that the rasteriser shades the sky while
    // the model's draws are set up, rather than after them; for a check that compares the two. On
    // by default. Counts the camera passes whose sky was drawn so.
    void draw_sky_ahead(bool on) {
        sky_ahead_ = on;
        shown_.reset();
    }
    std::uint64_t sky_ahead_passes() const { return sky_ahead_passes_; }
    const std::optional<std::string>& visible_triangles_failure() const { return visible_triangles_failure_; }
    // The times a depth prepass was handed to the rasteriser before its last draw (its triangles
    // drawn in parts), for checks.
    std::uint64_t prepass_handovers() const { return prepass_handovers_; }
    // A cube image (uploaded with six layers) filtered into a diffuse cube of at most 16 texels a
    // side and a specular cube of the source's side with levels down to 4 texels, both RGBA
    // 16-bit floats (environment_filter.cpp).
    std::expected<std::pair<engine::device::ImageId, engine::device::ImageId>, std::string> filter_environment(
        engine::device::ImageId cube) override;
    std::expected<engine::device::MaterialId, std::string> upload_material(const engine::device::MaterialData& material) override;
    void release_material(engine::device::MaterialId id) override;
    std::expected<engine::device::ImageId, std::string> render_atmosphere_cube(const engine::device::Atmosphere& atmosphere,
                                                                               std::array<float, 3> eye,
                                                                               std::uint32_t size) override;
    std::expected<void, std::string> render(const std::vector<engine::device::CameraPass>& cameras) override;
    std::optional<engine::device::NativeTexture> colour_texture() const override;
    std::expected<std::vector<std::uint8_t>, std::string> read_colour() override;

    const Capabilities& capabilities() const { return caps_; }
    // The mesh slabs, for checks.
    const MeshMemory& mesh_memory() const { return memory_; }
    // The GL texture of an image the device holds; 0 for none. A plane image given while a
    // rehearsal is attached is made by the next frame, and has none until then.
    std::uint32_t texture_of(engine::device::ImageId id) const;
    // Counts the frames drawn into the target, so that the UI pass knows that a picture which
    // shows the target has changed.
    std::uint64_t frames() const { return frames_; }
    // Why the sky could not be drawn, when it could not: its program refused by the driver, or a
    // sky program not ready or missing an image (cleared once a sky program is drawn).
    const std::optional<std::string>& sky_failure() const { return sky_failure_; }
    // Why the sun's shadow could not be drawn in the last frame that asked for it, when it could not.
    const std::optional<std::string>& shadow_failure() const { return shadow_failure_; }
    // Why the last HDR camera into the target could not be finished from its HDR picture (it was
    // then drawn and tone-mapped straight into the target), when it could not.
    const std::optional<std::string>& hdr_failure() const { return hdr_failure_; }
    // Why the atmosphere could not be drawn over the last camera that has one, when it could not.
    const std::optional<std::string>& atmosphere_failure() const { return atmosphere_failure_; }
    // Whether the last atmosphere drew anything: not while its programs are still being built.
    bool atmosphere_drew() const;
    // Why the last edge smoothing or temporal resolve of the target could not be drawn (its
    // colours then stay as the camera left them), when it could not.
    const std::optional<std::string>& antialiasing_failure() const { return antialiasing_failure_; }

    // The time each pass of a frame takes, for the benchmarks: while on, the device waits for the
    // GPU at the end of every pass, which slows the frame, so figures of whole frames are taken
    // with it off. A pass drawn for several cameras counts once, their times added; the passes
    // come in the order the frame first drew them.
    struct PassTime {
        std::string_view pass;  // "instances", "shadow cascades", "clear", "depth", ...
        double milliseconds = 0;
    };
    void time_passes(bool on) { time_passes_ = on; }
    // Keeps the binaries of the pipelines' programs in `folder` from now on, so that a later run
    // makes them without compiling (with the context current).
    void keep_program_binaries(std::filesystem::path folder) { binaries_ = std::make_unique<ProgramBinaries>(std::move(folder)); }
    const ProgramBinaries* program_binaries() const { return binaries_.get(); }
    // Keeps the maps of the cubes it filters (a model environment's and the atmosphere probe's)
    // in `folder` from now on, so that a later run filtering the same cube loads them (with the
    // context current).
    void keep_environment_maps(std::filesystem::path folder);
    // The filter, once a cube has been filtered or maps are kept (environment_filter.hpp).
    const EnvironmentFilter* environment_filter() const { return environment_filter_.get(); }
    // From now on the draws a frame brings that no frame drew before are drawn first by
    // `rehearsal` on stand-ins (warmup.hpp), while the frame waits, so that the frame finds their
    // draw variants compiled; the device keeps a small stand-in of every mesh and image it is
    // given from then on.
    // `warmed`, asked before each rehearsal until it answers, gives the draws already warmed
    // elsewhere (DrawWarmup::drawn), which are not rehearsed again; a frame that comes before
    // that warm-up has ended does not wait for it, and rehearses what it brings.
    void rehearse_with(std::shared_ptr<DrawRehearsal> rehearsal,
                       std::function<std::optional<std::vector<std::string>>()> warmed = {}) {
        rehearsal_ = std::move(rehearsal);
        warmed_ = std::move(warmed);
        keep_stand_ins();
    }
    // The draws handed to the rehearsal so far, and why its last rehearsal did not draw, when it
    // did not; for checks.
    std::uint64_t rehearsed_draws() const { return rehearsed_draws_; }
    const std::optional<std::string>& rehearsal_failure() const { return rehearsal_failure_; }
    // Keeps a stand-in of every mesh and image given from now on, which `draw_keys` needs.
    void keep_stand_ins() { stand_ins_ = true; }
    // From now on an HDR camera's picture is left as drawn, unfinished (the target's colours are
    // not drawn): for a warm-up whose finish is warmed elsewhere at the same time.
    void leave_finishes_out() { finishes_ = false; }
    // Each draw of `cameras` as draw variants tell draws apart (by what it draws, its pipeline's
    // sources and its camera's state, never by the device's names), one key per draw; draws into
    // captures, or of meshes or images given before `keep_stand_ins`, have none.
    std::vector<std::string> draw_keys(const std::vector<engine::device::CameraPass>& cameras) const;
    // The passes of the last frame drawn while timing was on.
    const std::vector<PassTime>& pass_times() const { return pass_times_; }

private:
    // Draws a camera's sky of its own program (sky_background.cpp); refuses, drawing nothing,
    // a pipeline that is not ready, an image the device does not hold or an oversized block.
    std::expected<void, std::string> draw_sky_program(const engine::device::SkyProgram& sky, const engine::device::Matrix& view,
                                                      const engine::device::Matrix& projection,
                                                      const std::array<float, 4>& viewport);
    // The same sky's inputs, for the atmosphere's sky programs to shade it in the sky's own
    // pixels; refuses as `draw_sky_program` refuses.
    std::expected<atmosphere::Background, std::string> sky_background(const engine::device::SkyProgram& sky,
                                                                      const engine::device::Matrix& view,
                                                                      const engine::device::Matrix& projection,
                                                                      const std::array<float, 4>& viewport);
    // The texture the sky's programs read for image `id` (sky_background.cpp): the image's own,
    // or the same texels decoded to 8 bits where the driver decodes its blocks at every lookup.
    std::uint32_t sky_texture(engine::device::ImageId id, bool read);
    // The first image a material names that the device does not hold.
    std::optional<engine::device::ImageId> missing_image(const engine::device::MaterialData& material) const;
    // Starts the rehearsal of the frame's new draws (rehearsal.cpp); the frame then waits for
    // each before it draws it (`await_rehearsal`), and for the rest as it ends (`end_rehearsal`).
    void rehearse(const std::vector<engine::device::CameraPass>& cameras);
    void await_rehearsal(const engine::device::DrawItem& item);
    void end_rehearsal();
    struct Pipeline {
        engine::device::PipelineDesc desc;
        std::optional<Program> program;
        engine::device::PipelineStatus status;
        // Which of the material uniform locations 3 to 5 the program has; the others are not set.
        std::uint32_t locations = 0;
        // The program of the pipeline's depth stage (`PipelineDesc::depth_fragment`), its
        // locations once it is ready, and whether it is.
        std::optional<Program> depth_program;
        std::uint32_t depth_locations = 0;
        bool depth_ready = false;
        // The same vertex stage with the fragment stage that marks the triangle number of each
        // fragment that passes the depth test (visible_triangles.hpp), made with the depth
        // stage; its locations and whether
        // it is ready.
        std::optional<Program> number_program;
        std::uint32_t number_locations = 0;
        bool number_ready = false;
        // Whether its fragment stage writes its own depth (so a fragment's depth is not the
        // depth it leaves).
        bool writes_depth = false;
    };
    Capabilities caps_;
    std::optional<std::string> refusal_;
    std::uint64_t next_ = 1;
    std::unique_ptr<ProgramBinaries> binaries_;  // before the programs that keep their binaries in it
    std::map<engine::device::PipelineId, Pipeline> pipelines_;
    std::optional<completion::GpuCompletion> clock_;
    MeshMemory memory_;  // before the meshes cut from it
    std::map<engine::device::MeshId, Mesh> meshes_;
    std::map<engine::device::ImageId, Image> images_;
    // The sky's block-compressed clouds and stars decoded to 8-bit texels, by the image they were
    // made from (none where the driver refused them), for a driver that decodes each block at
    // every lookup (sky_background.cpp).
    std::map<engine::device::ImageId, std::optional<Image>> sky_decoded_;
    std::map<engine::device::ImageId, Capture> captures_;
    std::map<engine::device::MaterialId, engine::device::MaterialData> materials_;
    // The uniform buffers of materials with a block of their own.
    std::map<engine::device::MaterialId, std::uint32_t> blocks_;
    std::optional<Target> target_;
    std::optional<engine::device::TargetDesc> target_desc_;
    bool made_ahead_ = false;  // the target, HDR picture and shadow maps were made ahead, unclaimed yet
    std::uint64_t frames_ = 0;
    std::unique_ptr<SkyboxPass> sky_pass_;  // made on the first sky
    std::optional<std::string> sky_failure_;
    // The shadow maps of the frame's cameras that receive the sun's shadow, by camera position;
    // kept from frame to frame while their size holds.
    std::vector<std::unique_ptr<ShadowMaps>> shadow_maps_;
    std::optional<std::string> shadow_failure_;
    std::unique_ptr<HdrStage> hdr_;  // made on the first HDR camera into the target
    std::unique_ptr<EnvironmentFilter> environment_filter_;  // made on the first filtered cube
    std::optional<std::string> hdr_failure_;
    // The screen-space effects, made on first use.
    std::unique_ptr<OcclusionStage> occlusion_;
    std::unique_ptr<BloomStage> bloom_;
    std::uint64_t occlusion_passes_ = 0;
    bool occlusion_in_shading_ = true;
    std::optional<std::string> effects_failure_;
    std::unique_ptr<atmosphere::AtmospherePass> atmosphere_pass_;  // made on the first atmosphere
    std::optional<std::string> atmosphere_failure_;
    // The edge smoothing or temporal resolve of the run's first camera into the target, once the
    // run has ended.
    void smooth_edges(const engine::device::CameraPass& camera);
    std::unique_ptr<AntiAliasing> antialiasing_;  // made on the first camera that asks
    std::optional<std::string> antialiasing_failure_;
    std::unique_ptr<InstanceCulling> culling_;  // made on the first culled item
    std::unique_ptr<VisibleTriangles> visible_;  // made on the first prepass that numbers triangles
    bool visible_triangles_ = true;
    std::uint64_t visible_triangle_passes_ = 0;
    std::uint64_t prepass_handovers_ = 0;
    bool sky_ahead_ = true;
    std::uint64_t sky_ahead_passes_ = 0;
    std::optional<std::string> visible_triangles_failure_;
    std::unique_ptr<InstanceCulling> caster_culling_;  // the same for the shadow cascades
    std::vector<std::unique_ptr<DepthPyramid>> pyramids_;  // by camera with occlusion culling
    std::optional<std::string> culling_failure_;
    bool time_passes_ = false;
    std::vector<PassTime> pass_times_;
    // The last frame drawn into the target, kept while the target still holds its picture: the
    // same cameras again would draw the same picture, so they draw nothing (a frame that draws
    // into a capture, resolves temporally or met a failure is not kept). Changes of the target
    // and releases of what frames draw from forget it.
    std::optional<std::vector<engine::device::CameraPass>> shown_;
    std::shared_ptr<DrawRehearsal> rehearsal_;
    std::function<std::optional<std::vector<std::string>>()> warmed_;
    bool stand_ins_ = false;
    bool finishes_ = true;
    std::uint64_t rehearsed_draws_ = 0;
    std::optional<std::string> rehearsal_failure_;
    // The frame's draws a rehearsal draws first: by the frame's item, its worker and step.
    std::unordered_map<const engine::device::DrawItem*, std::pair<std::size_t, std::size_t>> awaited_;
    std::chrono::steady_clock::time_point rehearsal_began_;
    std::size_t rehearsal_workers_ = 0;  // 0: none under way
    // The draws of `cameras` that `draw_keys` gives keys to, each with its key (rehearsal.cpp).
    struct KeyedDraw {
        std::size_t camera = 0;
        bool caster = false;
        std::size_t index = 0;  // in the camera's items, or its casters
        engine::device::DrawItem item;
        std::string key;
        // The depth of a single-sampled prepass that numbers its triangles (drawn by the
        // pipeline's numbering program): rehearsed with its opaque draw after it, as such a
        // prepass is drawn.
        bool numbered = false;
    };
    // With `fresh`, only the draws whose names (camera state, pipeline, mesh, material and kind of
    // draw) no earlier call met, which it then remembers.
    std::vector<KeyedDraw> keyed_draws(const std::vector<engine::device::CameraPass>& cameras, bool fresh) const;
    // The stand-ins of the meshes and images given since the rehearsal came, and what the
    // rehearsal has drawn or left to the frame thread, as draw variants tell draws apart.
    std::map<engine::device::MeshId, engine::device::MeshData> rehearsal_meshes_;
    std::map<engine::device::ImageId, engine::device::ImageData> rehearsal_images_;
    // Plane images given while a rehearsal is attached, checked but not yet made: the next frame
    // makes them once its rehearsal has started, so that their upload overlaps the workers'
    // compiles instead of coming before them (`make_given_images`).
    std::map<engine::device::ImageId, engine::device::ImageData> given_images_;
    std::expected<void, std::string> make_given_images();
    std::set<std::string> rehearsed_;
    struct RehearsalNamesHash {
        std::size_t operator()(const std::array<std::uint64_t, 5>& names) const {
            std::uint64_t h = 0xcbf29ce484222325ull;
            for (std::uint64_t n : names) h = (h ^ n) * 0x100000001b3ull;
            return static_cast<std::size_t>(h);
        }
    };
    mutable std::unordered_set<std::array<std::uint64_t, 5>, RehearsalNamesHash> rehearsal_names_;
};


}  // namespace korvel_render::gl
