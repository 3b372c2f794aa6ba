// `model-probe show FILE INDEX [--size W×H] [--camera YAW,PITCH,ZOOM] [--drawing SHEET]
// [--transparency T] [--section A,B,C,D] [--highlight ELEMENT] [--background NAME] [--enhanced on|off]
// [--shadows QUALITY|off] [--sun AZ,ALT] [--edge NAME] [--fill R,G,B|rainbow] [--glass-reflections]
// [--zones] [--screenshot DIR [--mask]]`:
// the model occurrence at INDEX loaded as the program loads it (the resident model prepared for this device, the renderer scene built from it and,
// with --drawing, the first drawing of the sheet at catalog entry SHEET laid into a copy of the
// scene as the reader lays it), handed to the model renderer installed as the window installs
// it, over an OpenGL 4.5 context of a hidden window. Frames run until the renderer presents the
// scene; the model view's picture is then read back and, with DIR, saved as DIR/model.png. With
// --mask, DIR/mask.pgm beside it holds where the scene's triangles fall in that picture: each
// projected by the matrix the renderer drew with and filled at pixel centres, 255 for an opaque
// material, 128 where only see-through (textured or translucent) ones fall. A drawing's quad
// counts as opaque at transparency 0 and as see-through above it. With --section, the scene's
// active section plane is A, B, C, D (normal x, y, z and offset in the renderer frame: a point p
// is kept where A·x + B·y + C·z + D ≥ 0), and the mask leaves out the batches wholly on the
// removed side and counts the crossed ones with their kept parts only; --fill gives the cap over
// the cut its sRGB colour (black unless given) or the rainbow. With --highlight, the element of that identity (its text form, as "elements"
// lists them) is highlighted; an element the model does not have is refused. --background names
// the view's background (white, black, gray, sky, gradient or environment; sky unless given) and
// --enhanced switches enhanced shading (on unless given). --shadows sets the sun's shadows to a
// quality (low, medium, high, very-high, ultra or extreme, as the settings name them; high unless given) or off.
// --sun places the sun at azimuth AZ and altitude ALT in degrees (azimuth 0 along the world's +x
// axis, 90 along −z; altitude −90 to 90; 240, 35 unless given). --edge sets the edge smoothing as
// the settings name it (automatic, off, sample2, sample4, sample8, smaa or taa) with the sample
// count the window would take for it on this device; without it the picture has one sample and
// the automatic choice. A bad value of either names what it wants on the error stream and is a
// usage error. --glass-reflections switches the planar
// glass reflections on; frames then go on after the presentation until the mirror capture has
// been drawn, or the reflections are off for a reason more frames do not change (or the frame
// limit passes). --zones shows the model's room volumes (hidden unless given, as a model that
// publishes none as shown opens); the mask counts them as see-through when shown and leaves them
// out otherwise.
//
// One JSON line: the "presented_generation", the camera's "view_projection" (column-major, the
// matrix the renderer drew with), the "viewport" (width, height), the "frames" it took, the
// "regional_groups" the upload merged the scene's meshes into (0 without a grouping) and the
// "screenshot" path (null without DIR), the "shading" record of the renderer's diagnostics as the
// presented frame left it (null when there is none), the model's "elements" (the distinct element identities of
// its batches, in batch order); with --mask, the "mask" path; with --drawing, the
// drawing's "drawing_corners" (its picture's corners in the renderer frame, x, y, z each:
// bottom left, bottom right, top right, top left); the "reflection": the chosen glass "plane"
// (normal x, y, z, offset, turned towards the camera) with its "plane_index" and the "capture"
// size (width, height), or "off" with why there is none, and the number of glass "planes"; the
// "sun": the direction towards the sun in the renderer frame (x, y, z). A failure (the file, the model, the drawing,
// the device, the renderer's report, or no presentation within the frame limit) prints its text
// and exits 1.
#include "show.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <set>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/drawing_support.hpp"
#include "host/gpu.hpp"
#include "host/gpu_completion.hpp"
#include "host/model_renderer.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/model_loading.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/reflection.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_vuve/guid.hpp"
#include "mask.hpp"
#include "runtime/catalog.hpp"
#include "screenshot.hpp"
#include "window.hpp"

namespace model_probe {

namespace {

namespace json = korvel_base::json;
namespace bridge = korvel_render::model::bridge;
namespace engine = korvel_render::engine;
namespace reader = korvel_app::reader;

// The most frames the renderer may take to present the scene.
constexpr int frame_limit = 20'000;
// And the most time.
constexpr auto time_limit = std::chrono::seconds(60);

template <class T>
bool parse_number(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// "W×H" or "WxH", each side 1 to 16,384.
std::optional<std::array<std::uint32_t, 2>> parse_size(std::string_view text) {
    std::size_t at = text.find("×");
    std::size_t skip = 2;
    if (at == std::string_view::npos) {
        at = text.find('x');
        skip = 1;
    }
    if (at == std::string_view::npos) return std::nullopt;
    std::uint32_t w = 0, h = 0;
    if (!parse_number(text.substr(0, at), w) || !parse_number(text.substr(at + skip), h)) return std::nullopt;
    if (w == 0 || h == 0 || w > 16'384 || h > 16'384) return std::nullopt;
    return std::array{w, h};
}

template <std::size_t N>
std::optional<std::array<float, N>> parse_floats(std::string_view text) {
    std::array<float, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t comma = i + 1 < N ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return std::nullopt;
        if (!parse_number(text.substr(0, comma), values[i])) return std::nullopt;
        text = i + 1 < N ? text.substr(comma + 1) : std::string_view{};
    }
    return values;
}
std::optional<std::array<float, 3>> parse_camera(std::string_view text) { return parse_floats<3>(text); }

// Four finite values, the normal not zero.
std::optional<std::array<float, 4>> parse_plane(std::string_view text) {
    auto plane = parse_floats<4>(text);
    if (!plane) return std::nullopt;
    for (float v : *plane)
        if (!std::isfinite(v)) return std::nullopt;
    if ((*plane)[0] == 0 && (*plane)[1] == 0 && (*plane)[2] == 0) return std::nullopt;
    return plane;
}

// A usage error that says what the option wants.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "model-probe: %s\n", text.c_str());
    return 2;
}

int fail(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace

int show(const std::vector<std::string_view>& args) {
    std::string file;
    std::optional<std::uint64_t> index, drawing_sheet;
    std::array<std::uint32_t, 2> size{1280, 800};
    std::optional<std::array<float, 3>> camera;
    std::uint8_t transparency = 0;
    std::optional<std::string> out;
    bool mask = false;
    std::optional<std::array<float, 4>> section;
    std::optional<korvel_vuve::Guid> highlight;
    bridge::Environment environment;
    bool glass_reflections = false;
    bool zones = false;
    std::array<std::uint8_t, 4> fill_style{};
    std::optional<korvel_app::settings::EdgeSmoothing> edge;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--size" && has_value) {
            auto s = parse_size(args[++i]);
            if (!s) return 2;
            size = *s;
        } else if (a == "--camera" && has_value) {
            camera = parse_camera(args[++i]);
            if (!camera) return 2;
        } else if (a == "--drawing" && has_value) {
            std::uint64_t sheet = 0;
            if (!parse_number(args[++i], sheet)) return 2;
            drawing_sheet = sheet;
        } else if (a == "--transparency" && has_value) {
            unsigned t = 0;
            if (!parse_number(args[++i], t) || t > 255) return 2;
            transparency = static_cast<std::uint8_t>(t);
        } else if (a == "--screenshot" && has_value) {
            out = std::string(args[++i]);
        } else if (a == "--section" && has_value) {
            section = parse_plane(args[++i]);
            if (!section) return 2;
        } else if (a == "--highlight" && has_value) {
            auto element = korvel_vuve::Guid::parse(args[++i]);
            if (!element) return 2;
            highlight = *element;
        } else if (a == "--background" && has_value) {
            constexpr std::array<std::string_view, 6> names{"white", "black", "gray", "sky", "gradient", "environment"};
            const auto name = args[++i];
            const auto* found = std::find(names.begin(), names.end(), name);
            if (found == names.end()) return 2;
            environment.background = static_cast<std::uint8_t>(found - names.begin());
        } else if (a == "--enhanced" && has_value) {
            const auto value = args[++i];
            if (value != "on" && value != "off") return 2;
            environment.enhanced_shading = value == "on";
        } else if (a == "--shadows" && has_value) {
            // The settings' shadow qualities by name, or off.
            constexpr std::array<std::string_view, 6> names{"low", "medium", "high", "very-high", "ultra", "extreme"};
            const auto name = args[++i];
            if (name == "off") {
                environment.shadows = false;
            } else {
                const auto* found = std::find(names.begin(), names.end(), name);
                if (found == names.end()) return 2;
                environment.shadows = true;
                environment.quality = static_cast<std::uint8_t>(found - names.begin());
            }
        } else if (a == "--sun" && has_value) {
            const auto value = args[++i];
            const auto sun = parse_floats<2>(value);
            if (!sun || !std::isfinite((*sun)[0]) || !std::isfinite((*sun)[1]) || std::abs((*sun)[1]) > 90)
                return usage_error("--sun wants AZ,ALT in degrees, the altitude from -90 to 90, not \"" + std::string(value) + "\"");
            environment.azimuth = (*sun)[0];
            environment.altitude = (*sun)[1];
        } else if (a == "--edge" && has_value) {
            const auto value = args[++i];
            edge = korvel_app::settings::parse_edge_smoothing(value);
            if (!edge)
                return usage_error("--edge wants automatic, off, sample2, sample4, sample8, smaa or taa, not \"" +
                                   std::string(value) + "\"");
        } else if (a == "--fill" && has_value) {
            const auto value = args[++i];
            if (value == "rainbow") {
                fill_style = {1, 0, 0, 0};
            } else {
                std::array<unsigned, 3> rgb{};
                std::size_t at = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t end = k < 2 ? value.find(',', at) : value.size();
                    if (end == std::string_view::npos || !parse_number(value.substr(at, end - at), rgb[k]) || rgb[k] > 255)
                        return 2;
                    at = end + 1;
                }
                fill_style = {0, static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]), static_cast<std::uint8_t>(rgb[2])};
            }
        } else if (a == "--glass-reflections") {
            glass_reflections = true;
        } else if (a == "--zones") {
            zones = true;
        } else if (a == "--mask") {
            mask = true;
        } else if (a.starts_with("--")) {
            return 2;
        } else if (file.empty()) {
            file = std::string(a);
        } else if (!index) {
            std::uint64_t value = 0;
            if (!parse_number(a, value)) return 2;
            index = value;
        } else {
            return 2;
        }
    }
    if (file.empty() || !index) return 2;
    if (mask && !out) return 2;

    auto document = runtime::open_catalog(file);
    if (!document) return fail(document.error().fmt());

    // The window's context first: the model is prepared for what this device samples.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(std::string("Cannot open a window: ") + SDL_GetError());
    probe_screenshot::Window sdl;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    sdl.window = SDL_CreateWindow("Tavlix model", 0, 0, static_cast<int>(size[0]), static_cast<int>(size[1]),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (sdl.window) sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (!sdl.window || !sdl.gl) return fail(std::string("Cannot open a window: ") + SDL_GetError());
    SDL_GL_SetSwapInterval(0);
    auto device = host::gpu::make_gl_device(false);
    if (!device) return fail(device.error());
    const auto support = host::services::drawing_support(**device);
    const std::uint8_t encodings = support.flags.preferred;

    // The program's own model loading.
    const reader::ModelSteps steps = reader::default_model_steps();
    const std::atomic<bool> cancel{false};
    const reader::loading::ProgressHandle progress{reader::loading::make_progress_state(), 0};
    const reader::ModelOptions options{korvel_content::resident::model_option_for_block_format(encodings), encodings};
    auto prepared = reader::loading::prepare_model_in_session(*document, *index, cancel, progress, options, steps);
    if (!prepared) return fail(prepared.error().fmt());
    auto scene = reader::loading::load_model_steps(std::move(*prepared), cancel, progress, steps);
    if (!scene) return fail(scene.error().fmt());
    std::shared_ptr<const korvel_app::model::scene::Scene> shown = *scene;
    if (drawing_sheet) {
        std::optional<std::uint64_t> drawing;
        for (std::size_t i = 0; i < shown->drawings.size() && !drawing; ++i)
            if (shown->drawings[i].sheet == *drawing_sheet) drawing = i;
        if (!drawing) return fail(std::string(reader::texts::drawing_choice));
        auto copy = *shown;
        if (auto refused = reader::loading::prepare_overlay(copy, *document, *drawing, 0, encodings, support.texture_limit,
                                                            nullptr, steps))
            return fail(*refused);
        shown = std::make_shared<const korvel_app::model::scene::Scene>(std::move(copy));
    }
    if (section) {
        auto copy = *shown;
        copy.section = korvel_app::model::scene::ActiveSection{*section};
        shown = std::make_shared<const korvel_app::model::scene::Scene>(std::move(copy));
    }
    json::Array elements;
    bool highlight_found = false;
    if (shown->instances) {
        std::set<korvel_vuve::Guid> seen;
        for (const auto& batch : *shown->instances) {
            if (seen.insert(batch.element_identity).second) elements.push_back(batch.element_identity.text());
            highlight_found = highlight_found || (highlight && batch.element_identity == *highlight);
        }
    }
    if (highlight && !highlight_found) return fail("Element not in the model: " + highlight->text());
    auto view = shown->home_camera;
    if (camera) {
        auto set = korvel_app::camera::validate_orbit_view((*camera)[0], (*camera)[1], view.target, view.distance);
        if (set) set = korvel_app::camera::set_field_of_view(*set, view.diagonal_fov);
        if (set) set = korvel_app::camera::set_zoom_factor(*set, (*camera)[2]);
        if (!set) return fail("Camera outside its limits: yaw, pitch or zoom");
        view = *set;
    }

    // The renderer as the window installs it; its memory is the application's own, unbounded.
    engine::App app;
    app.insert(host::gpu_completion());
    host::sheet_images::DeviceQueue::Pending pending;
    const auto wake = std::make_shared<const std::function<void()>>([] {});
    if (auto installed = host::install_model_renderer(
            app, **device, pending,
            {korvel_content::reservation::ResourceLedger::unbounded(), app.get<korvel_render::completion::GpuCompletion>(), wake});
        !installed)
        return fail(installed.error());
    if (const auto* unavailable = app.find<host::ModelViewUnavailable>()) return fail("Model view unavailable: " + unavailable->reason);

    bridge::BridgeUpdate update;
    update.camera = view;
    update.environment = environment;
    update.generation = 1;
    update.token = 1;
    update.scene = shown;
    update.viewport = bridge::Viewport{size[0], size[1]};
    update.samples = 1;
    if (edge) {
        update.samples = host::services::multisample_count(*edge, host::services::multisample_support(**device));
        update.edge_smoothing = static_cast<std::uint8_t>(*edge);
    }
    update.view_active = true;
    update.transparency = transparency;
    update.glass_reflections = glass_reflections;
    update.zone_visibility = zones;
    update.fill_style = fill_style;
    if (highlight) update.regional_highlight = highlight->bytes;

    app.run_schedule(engine::Schedule::Startup);
    const auto started = std::chrono::steady_clock::now();
    int frames = 0;
    std::optional<engine::device::Matrix> view_projection;
    bool presented = false;
    while (frames < frame_limit && std::chrono::steady_clock::now() - started < time_limit) {
        ++frames;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
        app.mark_changed<bridge::ModelBridge>();
        app.run_frame();
        // The views stay extracted until the next frame's extraction.
        if (auto* render = app.render_app())
            if (const auto* views = render->find<engine::ExtractedViews>())
                // The model camera's view: the first that sees the model's layer (the section's
                // count camera comes before it and sees only its own).
                for (const auto& view : views->views)
                    if (view.layers & (1u << 2)) {
                        view_projection = engine::device::multiply(view.projection, view.view);
                        break;
                    }
        const auto& report = app.get<bridge::ModelReport>();
        if (report.pipeline_failure) return fail(*report.pipeline_failure);
        if (report.failure) return fail(*report.failure);
        if (report.presented_generation == 1) {
            presented = true;
            break;
        }
        SDL_Delay(1);
    }
    if (!presented) {
        const auto& report = app.get<bridge::ModelReport>();
        return fail("The model was not presented within " + std::to_string(frames) + " frames" +
                    (report.pause ? ": " + *report.pause : std::string()));
    }
    // The mirror capture follows the presentation of the upload it needs; frames go on until it
    // has been drawn and the mirror camera rests, or until the reflection step names a reason
    // for having none that more frames do not change.
    namespace reflection_texts = korvel_render::model::reflection::texts;
    const auto& reflection = app.get<korvel_render::model::reflection::Reflection>();
    auto& world = app.world();
    const auto mirrors = world.with<korvel_render::model::reflection::MirrorCamera>();
    auto settled = [&] {
        if (reflection.pending) return false;
        if (reflection.capture)
            return mirrors.empty() || !world.get<engine::Camera>(mirrors.front())->active;
        const auto off = reflection.off;
        return off && *off != reflection_texts::upload_unfinished && *off != reflection_texts::camera_inactive &&
               *off != reflection_texts::captures_waiting;
    };
    while (glass_reflections && !settled() && frames < frame_limit &&
           std::chrono::steady_clock::now() - started < time_limit) {
        ++frames;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        bridge::host_flag_a(app.get<bridge::ModelBridge>(), update);
        app.mark_changed<bridge::ModelBridge>();
        app.run_frame();
        SDL_Delay(1);
    }

    json::Object line;
    line.insert_or_assign("presented_generation", std::uint64_t{1});
    json::Array matrix;
    if (view_projection)
        for (float v : *view_projection) matrix.push_back(json::Number::from_f64(v));
    line.insert_or_assign("view_projection", std::move(matrix));
    line.insert_or_assign("viewport", json::Array{std::uint64_t{size[0]}, std::uint64_t{size[1]}});
    line.insert_or_assign("frames", frames);
    const auto& regional = app.get<korvel_render::model::upload::Upload>().regional;
    line.insert_or_assign("regional_groups", static_cast<std::uint64_t>(regional ? regional->groups.size() : 0));
    line.insert_or_assign("elements", std::move(elements));
    line.insert_or_assign("reflection", korvel_render::model::reflection::status(reflection));
    // The sun as the environment places it: the light travels along `direction`.
    const auto light = korvel_render::model::environment::lighting({environment.azimuth, environment.altitude});
    line.insert_or_assign("sun", json::Array{json::Number::from_f64(-light.direction[0]), json::Number::from_f64(-light.direction[1]),
                                             json::Number::from_f64(-light.direction[2])});
    if (shown->overlay) {
        json::Array corners;
        for (float v : shown->overlay->corners) corners.push_back(json::Number::from_f64(v));
        line.insert_or_assign("drawing_corners", std::move(corners));
    }
    json::Value screenshot = nullptr;
    if (out) {
        auto model_device = (*device)->model_device();
        if (!model_device) return fail(model_device.error());
        const auto texture = (*model_device)->colour_texture();
        auto pixels = (*model_device)->read_colour();
        if (!texture || !pixels) return fail(pixels ? std::string("No model picture to read") : pixels.error());
        std::filesystem::create_directories(*out);
        const std::string path = (std::filesystem::path(*out) / "model.png").string();
        if (!probe_screenshot::write_png(path, texture->width, texture->height, *pixels))
            return fail("Cannot write " + path);
        screenshot = path;
        if (mask) {
            if (!view_projection) return fail("No view was drawn");
            const std::string mask_path = (std::filesystem::path(*out) / "mask.pgm").string();
            auto grey = scene_mask(*shown, *view_projection, texture->width, texture->height, section, zones);
            // The drawing's material lets the model show through below full opacity.
            if (shown->overlay)
                add_drawing(grey, shown->overlay->corners, transparency == 0, *view_projection, texture->width,
                            texture->height);
            if (!write_pgm(mask_path, texture->width, texture->height, grey)) return fail("Cannot write " + mask_path);
            line.insert_or_assign("mask", mask_path);
        }
    }
    line.insert_or_assign("screenshot", std::move(screenshot));
    json::Value shading = nullptr;
    if (const auto* diagnostics = app.get<bridge::ModelReport>().diagnostics.if_object())
        if (const auto* record = diagnostics->find("shading")) shading = *record;
    line.insert_or_assign("shading", std::move(shading));
    std::printf("%s\n", json::to_text(line).c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace model_probe
