// The windowed host: the window and its OpenGL device, the host systems in their schedules and
// the frame loop, which runs frames on demand until the window closes or a graphics failure
// stops it.
#include "host/host.hpp"

#include "platform/recent_metadata/workers.hpp"
#include "host/headless.hpp"

#include <cctype>
#include <array>
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <utility>

#include "cli/build_info.hpp"
#include "cli/emit.hpp"
#include "host/callbacks.hpp"
#include "host/framework.hpp"
#include "korvel_app/application/work.hpp"
#include "host/gpu.hpp"
#include "host/graphics.hpp"
#include "host/keyboard.hpp"
#include "host/model_renderer.hpp"
#include "host/pacing.hpp"
#include "host/record.hpp"
#include "host/requests.hpp"
#include "host/sdl_input.hpp"
#include "host/services.hpp"
#include "host/services/agents.hpp"
#include "host/control_record.hpp"
#include "control/control.hpp"
#include "control/snapshot.hpp"
#include "host/settings.hpp"
#include "host/sheet_images.hpp"
#include "host/ui_records.hpp"
#include "host/window_capture.hpp"
#include "host/window_state.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/persistence/service.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/trace.hpp"
#include "platform/words.hpp"
#include "host/drawing_support.hpp"
#include "host/flight.hpp"
#include "host/gpu_completion.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/host.hpp"
#include "render/sheets/images.hpp"
#include "render/sheets/images/plugin.hpp"
#include "render/sheets/texture_memory.hpp"
#include "runtime/launch/launch.hpp"
#include "ui/shell/fonts.hpp"
#include "ui/shell/shell.hpp"
#include "viewer/sunlight.hpp"
#include "korvel_ui/theme.hpp"

namespace host {

namespace {

using framework::App;
using framework::Schedule;
using Result = std::expected<void, std::string>;

// The user event that wakes the loop from any thread.
std::uint32_t wake_event_type = 0;

void post_wake() {
    if (wake_event_type == 0 || wake_event_type == static_cast<std::uint32_t>(-1)) return;
    SDL_Event e{};
    e.type = wake_event_type;
    SDL_PushEvent(&e);
}

// The system cursors the UI asks for, made on first use and freed with the application, before
// the windowing layer ends.
struct PointerLooks {
    PointerLooks() = default;
    PointerLooks(PointerLooks&& other) noexcept : looks(std::exchange(other.looks, {})), hidden(other.hidden) {}
    PointerLooks& operator=(PointerLooks&&) = delete;
    ~PointerLooks() {
        for (SDL_Cursor* c : looks)
            if (c) SDL_FreeCursor(c);
    }
    // Shows the look the frame asked for; `None` hides the pointer until another look is asked.
    void show(::ui::tk::CursorIcon icon) {
        using ::ui::tk::CursorIcon;
        const bool hide = icon == CursorIcon::None;
        if (hide != hidden) {
            SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
            hidden = hide;
        }
        if (hide) return;
        const auto index = static_cast<std::size_t>(icon);
        if (index >= looks.size()) return;
        SDL_Cursor*& wanted = looks[index];
        if (!wanted) wanted = SDL_CreateSystemCursor(system_cursor(icon));
        if (wanted && SDL_GetCursor() != wanted) SDL_SetCursor(wanted);
    }

private:
    // The platform has no open and closed hands of its own: the hand and the four-way arrows stand
    // for them.
    static SDL_SystemCursor system_cursor(::ui::tk::CursorIcon icon) {
        using ::ui::tk::CursorIcon;
        switch (icon) {
        case CursorIcon::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorIcon::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
        case CursorIcon::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case CursorIcon::Grab: return SDL_SYSTEM_CURSOR_HAND;
        case CursorIcon::Grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;
        default: return SDL_SYSTEM_CURSOR_ARROW;
        }
    }
    std::array<SDL_Cursor*, 7> looks{};
    bool hidden = false;
};

// The frame's messages from the windowing layer.
struct FrameMessages {
    std::vector<input::KeyMessage> keys;
    std::vector<::ui::tk::InputEvent> pointer;   // pointer, scroll, focus and composed text, in order
    std::vector<std::string> dropped;
    std::vector<bool> occlusion;               // occluded flags of the primary window
    std::vector<flight::WheelMessage> wheel;
    std::vector<flight::FocusMessage> focus;
    std::vector<flight::Lifecycle> lifecycle;
    std::vector<flight::MouseMotion> mouse;
    bool close = false;
    // Cleared once the frame's systems have read them.
    void clear_frame() {
        keys.clear();
        occlusion.clear();
        wheel.clear();
        focus.clear();
        lifecycle.clear();
        mouse.clear();
    }
};

struct PrimaryWindow {
    SDL_Window* window = nullptr;
    std::uint32_t id = 0;
    bool focused = true;
};

struct GraphicsFailure {
    std::shared_ptr<GraphicsFailureCell> cell;
};

// Why the host's record could not be built; the run then ends with it.
struct StartupFailure {
    std::optional<std::string> text;
};

struct Device {
    std::unique_ptr<gpu::Device> device;
};

// The application's resource ledger, which drawing textures are accounted in.
struct DrawingLedger {
    korvel_content::reservation::ResourceLedger ledger;
};

struct FrameOutput {
    ::ui::tk::FullOutput output;
};

struct RedrawRequest {
    UpdateSettings settings{UpdateMode{std::chrono::seconds(60), false, true, true}, UpdateMode{std::chrono::seconds(60), false, true, true}};
    bool now = true;
};

struct PacingState {
    pacing::FrameRateState rate;
};

struct KeyboardResource {
    input::KeyboardState state;
};

// Set once the primary window has its icon.
struct WindowIcon {
    bool done = false;
};

// Gives the window the program's built-in icon; a failure leaves the default icon.
Result set_icon(SDL_Window* window) {
    auto icon = render::sheets::images::embedded_picture(render::sheets::images::artwork::window_icon());
    if (!icon) return std::unexpected(icon.error());
    // Straight RGBA bytes in memory order.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon->pixels.data(), static_cast<int>(icon->width), static_cast<int>(icon->height), 32,
                                                        static_cast<int>(icon->width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!s) return std::unexpected(std::string("Cannot make the window icon: ") + SDL_GetError());
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
    return {};
}

std::optional<std::string> clipboard_text() {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    if (s.empty()) return std::nullopt;
    return s;
}

// ---- Systems ------------------------------------------------------------------------------

Result setup_camera(App& app) {
    auto& host_ui = app.get<HostUi>();
    host_ui.ui = ::ui::tk::Context::create();
    host_ui.ui->set_repaint_wake(&post_wake);
    return {};
}

Result drawing_memory(App& app) {
    auto& host_ui = app.get<HostUi>();
    if (!host_ui.ui) return std::unexpected(std::string("no primary UI context"));
    render::sheets::texture_memory::store(*host_ui.ui, app.get<DrawingLedger>().ledger);
    return {};
}

// The render queue's state between frames: the fences that wait for their callbacks, and what
// the submission step remembers.
struct RenderQueue {
    sheet_images::DeviceQueue::Pending pending;
    korvel_render::host::SubmissionLog log;
    korvel_render::host::Wake wake = std::make_shared<const std::function<void()>>(&post_wake);
};

Result prepare_sheet_images(App& app) {
    auto& host_ui = app.get<HostUi>();
    if (!host_ui.ui) return std::unexpected(std::string("no primary UI context"));
    sheet_images::prepare(app.get<render::sheets::images::Images>(), *host_ui.ui, *app.get<Device>().device,
                          app.get<korvel_render::completion::GpuCompletion>());
    return {};
}

// The host's render step acknowledges the sheet images; the frame's one submission to the
// completion clock over the device's fence is the render world's clean-up when the model
// renderer runs, else made here.
Result acknowledge_sheet_images(App& app) {
    if (app.render_app()) {
        sheet_images::acknowledge(app.get<render::sheets::images::Images>(), *app.get<Device>().device);
        return {};
    }
    auto& queue = app.get<RenderQueue>();
    sheet_images::finish_frame(app.get<render::sheets::images::Images>(), *app.get<Device>().device, queue.pending,
                               app.get<korvel_render::completion::GpuCompletion>(), queue.wake, queue.log);
    return {};
}

Result graphics_errors(App& app) {
    auto& device = app.get<Device>();
    auto cell = app.get<GraphicsFailure>().cell;
    if (korvel_base::trace::enabled("korvel::host", korvel_base::trace::Level::Debug)) {
        std::string features;
        for (const auto& f : device.device->features().names) features += (features.empty() ? "" : ", ") + f;
        korvel_base::trace::debug("korvel::host", "Graphics diagnostic capabilities",
                                  {{"features", "[" + features + "]"},
                                   {"limits", "Limits { max_texture_dimension_2d: " +
                                                  std::to_string(device.device->limits().max_texture_dimension_2d) + " }"}});
    }
    device.device->set_callbacks([cell](std::string text) { graphics::on_uncaptured_error(*cell, text, &post_wake); },
                                 [cell](graphics::LostReason reason, std::string message) {
                                     graphics::on_device_lost(*cell, reason, message, &post_wake);
                                 });
    return {};
}

Result begin_frame(App& app) {
    auto& host_ui = app.get<HostUi>();
    auto& pacing = app.get<PacingState>();
    const auto& clock = korvel_base::system_clock();
    const std::uint16_t limit = host_ui.app ? host_ui.app->app.settings.frame_limit : 0;
    if (limit != 0 && pacing.rate.previous) {
        const auto target = *pacing.rate.previous + std::chrono::nanoseconds(1'000'000'000 / limit);
        if (clock->now() < target) clock->sleep_until(target);
    }
    const auto figure = pacing::frame_rate(pacing.rate, clock->now());
    if (host_ui.app) host_ui.app->frames_per_second = figure;
    return {};
}

Result set_window_icon(App& app) {
    auto& w = app.get<PrimaryWindow>();
    auto& icon = app.get<WindowIcon>();
    if (icon.done || !w.window) return {};
    if (auto set = set_icon(w.window); !set) return set;
    icon.done = true;
    return {};
}

Result sunlight_lifecycle(App& app) {
    auto& host_ui = app.get<HostUi>();
    if (!host_ui.app) return {};
    for (bool occluded : app.get<FrameMessages>().occlusion) host_ui.app->window_occluded = occluded;
    return {};
}

Result dropped_files(App& app) {
    auto& messages = app.get<FrameMessages>();
    if (messages.dropped.empty()) return {};
    // One file per frame; the others wait for the next frames.
    auto path = messages.dropped.front();
    messages.dropped.erase(messages.dropped.begin());
    // The host services take it from the pending-open slot, as they take a chosen file.
    auto guard = app.get<HostUi>().requests.pending_open->lock();
    if (guard) guard->get() = std::filesystem::path(path);
    return {};
}

Result keyboard(App& app) {
    auto& w = app.get<PrimaryWindow>();
    auto& messages = app.get<FrameMessages>();
    auto events = input::keyboard(app.get<KeyboardResource>().state, w.id, w.focused, messages.keys, &clipboard_text);
    auto& pending = app.get<::ui::tk::RawInput>().events;
    pending.insert(pending.end(), events.begin(), events.end());
    return {};
}

// Explore's input, after the keyboard has written its events and before the UI reads them.
Result flight_drive(App& app) {
    auto& w = app.get<PrimaryWindow>();
    auto& messages = app.get<FrameMessages>();
    std::vector<flight::OcclusionMessage> occluded;
    for (const bool o : messages.occlusion) occluded.push_back({w.id, o});
    const flight::FlightEvents events{app.get<::ui::tk::RawInput>().events, messages.keys, messages.wheel, messages.focus,
                                      occluded, messages.lifecycle, messages.mouse};
    sdl::ExplorePointer pointer(w.window, w.id, w.focused);
    flight::drive(app.get<HostUi>(), app.get<flight::FlightInput>(), events, pointer);
    return {};
}

// Explore's pointer capture, on the state this frame's UI pass left.
Result flight_capture(App& app) {
    auto& w = app.get<PrimaryWindow>();
    sdl::ExplorePointer pointer(w.window, w.id, w.focused);
    flight::capture(app.get<HostUi>(), app.get<flight::FlightInput>(), pointer);
    return {};
}

// The first frame builds the host's record; every later frame runs the host's services around
// the UI pass.
Result draw(App& app) {
    auto& host_ui = app.get<HostUi>();
    if (!host_ui.ui) return std::unexpected(std::string("no primary UI context"));
    auto& ctx = *host_ui.ui;
    auto& device = *app.get<Device>().device;
    if (!host_ui.app) {
        if (!host_ui.application) return {};  // a build failed; the run is ending
        // Workers whose results the UI picks up ask for a frame through the context.
        services::start_background(host_ui, *host_ui.application,
                                   std::make_shared<const std::function<void()>>(services::RepaintCallback(ctx.repaint_handle())));
        services::install_requests(host_ui);
        // Parked sheets are taken by the host's activation step, parked models by the renderer's report.
        services::take_activations(*host_ui.application);
        runtime::launch::start(host_ui.launch_state, *host_ui.application, host_ui.disk_cache);
        if (host_ui.memory_probe) host_ui.memory_probe->wake();
        // The device's texture limit and compressions reach the project reader, by which drawings
        // placed in a model are prepared.
        const auto support = services::drawing_support(device);
        services::hand_drawing_support(*host_ui.application, support);
        if (korvel_base::trace::enabled("korvel::host", korvel_base::trace::Level::Debug))
            korvel_base::trace::debug("korvel::host", "Drawing support",
                                      {{"texture_limit", support.texture_limit},
                                       {"bc", support.flags.bc},
                                       {"etc2", support.flags.etc2},
                                       {"preferred", support.flags.preferred}});
        auto built = ui::build(ctx, device.limits().max_texture_dimension_2d, std::move(*host_ui.application), host_ui.languages);
        host_ui.application.reset();
        if (!built) {
            // Fonts, localisation and the built-in pictures do not come back on a later frame.
            app.get<StartupFailure>().text = built.error();
            app.request_exit(1);
            return std::unexpected(built.error());
        }
        HostApp& record = built->app;
        const auto adapter = device.adapter();
        record.adapter_class = services::gpu_class(adapter.is_cpu, adapter.name);
        record.render_scale = services::RenderScale::start(record.adapter_class, host_ui.clock->now());
        std::string description = adapter.backend + " / " + adapter.name + " / " + adapter.driver + " / " + adapter.driver_info;
        std::string summary = adapter.backend + " \xC2\xB7 " + adapter.name;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::string_view(driver) == "x11" || std::string_view(driver) == "wayland")) {
            const std::string display = std::string_view(driver) == "x11" ? "X11" : "Wayland";
            description = display + " / " + description;
            summary = display + " \xC2\xB7 " + summary;
        }
        record.graphics_description = std::move(description);
        host_ui.renderer_summary = ::ui::information::RendererSummary{"OpenGL", summary, std::nullopt};
        record.graphics_summary = std::move(summary);
        record.window_state = std::move(host_ui.window_state);
        host_ui.app = std::move(record);
        host_ui.localization = std::move(built->localization);
        ctx.request_repaint();
        return {};
    }
    HostApp& record = *host_ui.app;
    auto& w = app.get<PrimaryWindow>();
    const auto flags = SDL_GetWindowFlags(w.window);
    record.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    const bool windowed = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) == 0;
    if (record.window_state && windowed) {
        int width = 0, height = 0;
        SDL_GetWindowSize(w.window, &width, &height);
        record.window_state->observe(static_cast<float>(width), static_cast<float>(height), record.maximized);
    }
    record.sample_support = services::multisample_support(device);
    const auto report = take_model_report(app, host_ui);
    services::update_memory_and_history(host_ui, ctx, report.state, report.generation);
    // A live endpoint's requests, only while the agents switch keeps one running.
    std::optional<control::HostRecord> live_record;
    control_record::ContextPort live_port(ctx, host_ui.shell.explore);
    if (host_ui.live_control) {
        int pw = 0, ph = 0;
        SDL_GL_GetDrawableSize(w.window, &pw, &ph);
        live_record.emplace(control::HostRecord{static_cast<std::uint32_t>(std::max(pw, 0)), static_cast<std::uint32_t>(std::max(ph, 0))});
        control_record::fill(*live_record, host_ui, &app.get<korvel_render::completion::GpuCompletion>());
        control::dispatch_requests(*host_ui.live_control, record.app, live_port, *live_record);
    }
    services::agent_switch(host_ui);
    if (auto event = runtime::launch::report(host_ui.launch_state, record.app)) (void)cli::emit_json_line(*event);
    // A wall-clock time the calendar cannot express skips the sunlight for this frame.
    if (const auto now = viewer::sunlight::local_now(*korvel_base::system_clock()))
        viewer::sunlight::frame_hook(record.app, ctx, *now, w.focused, *korvel_base::system_clock());
    ctx.root("korvel-root", [&](::ui::tk::Ui& root) { ::ui::shell::window_frame(host_ui, root); });
    services::release_and_pace(host_ui, ctx);
    if (host_ui.live_control && live_record) {
        control_record::fill(*live_record, host_ui, &app.get<korvel_render::completion::GpuCompletion>());
        control::snapshot::update(*host_ui.live_control, record.app, live_port, *live_record);
    }
    write_model_bridge(app, host_ui);
    if (record.window_state) {
        const bool fullscreen = record.window_state->fullscreen();
        SDL_SetWindowFullscreen(w.window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    return {};
}

Result schedule_redraw(App& app) {
    auto& host_ui = app.get<HostUi>();
    const auto& out = app.get<FrameOutput>().output;
    output::RedrawInputs in;
    in.pending_output = out.has_pending_output();
    if (out.repaint_delay) in.viewport_delays.push_back(*out.repaint_delay);
    // The model view asks for another frame while its target is not complete.
    if (const auto* report = app.find<korvel_render::model::bridge::ModelReport>(); report && report->redraw_after)
        in.viewport_delays.push_back(*report->redraw_after);
    in.close_command = out.close_requested;
    if (host_ui.app) {
        const HostApp& record = *host_ui.app;
        in.app_busy = record.app.reading().load_pending() || record.picker_open || record.host_busy ||
                      (host_ui.tiles && host_ui.tiles->work_pending());
    }
    auto decision = output::schedule_redraw(in);
    auto& request = app.get<RedrawRequest>();
    request.settings = decision.settings;
    // A repaint asked for now is a frame that follows at once.
    request.now = decision.redraw_now || (out.repaint_delay && *out.repaint_delay == std::chrono::nanoseconds::zero());
    return {};
}

// Agent captures of the frame, before the loop may stop.
Result finish_agent_capture(App& app) {
    control::capture::finish_frame(app.get<HostUi>().live_control.get(), app.get<window_capture::FrameCapture>());
    return {};
}

Result stop_on_graphics_error(App& app) {
    if (state::read_slot(*app.get<GraphicsFailure>().cell)) app.request_exit(1);
    return {};
}

Result close(App& app) {
    if (app.exit_requests().empty()) return {};
    auto& host_ui = app.get<HostUi>();
    if (host_ui.preferences && host_ui.app) {
        korvel_app::application::PersistencePort port(host_ui.app->app);
        std::ostringstream err;
        korvel_app::persistence::service::shutdown(*host_ui.preferences, port, err);
        const std::string lines = err.str();
        (void)korvel_base::write_all(STDERR_FILENO, std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
    }
    WindowStateTracker* tracker = host_ui.app ? host_ui.app->window_state.get() : host_ui.window_state.get();
    if (tracker) {
        if (auto saved = tracker->save(); !saved) {
            const std::string line = "Window state could not be saved: " + saved.error() + "\n";
            (void)korvel_base::write_all(STDERR_FILENO, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        }
    }
    return {};
}

// ---- Frame loop ---------------------------------------------------------------------------

// The modifier keys held now.
::ui::tk::Modifiers held_modifiers() {
    const SDL_Keymod k = SDL_GetModState();
    ::ui::tk::Modifiers t;
    t.alt = (k & KMOD_ALT) != 0;
    t.ctrl = t.command = (k & KMOD_CTRL) != 0;
    t.shift = (k & KMOD_SHIFT) != 0;
    return t;
}

void collect(App& app, const SDL_Event& e, ::ui::tk::RawInput& raw) {
    auto& m = app.get<FrameMessages>();
    auto& w = app.get<PrimaryWindow>();
    auto mods = [] { return held_modifiers(); };
    switch (e.type) {
    case SDL_QUIT: m.close = true; break;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != w.id) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: m.close = true; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            w.focused = true;
            m.focus.push_back({w.id, true});
            raw.events.emplace_back(::ui::tk::WindowFocusEvent{true});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w.focused = false;
            m.focus.push_back({w.id, false});
            raw.events.emplace_back(::ui::tk::WindowFocusEvent{false});
            break;
        case SDL_WINDOWEVENT_LEAVE: raw.events.emplace_back(::ui::tk::PointerGone{}); break;
        case SDL_WINDOWEVENT_HIDDEN: case SDL_WINDOWEVENT_MINIMIZED: m.occlusion.push_back(true); break;
        case SDL_WINDOWEVENT_SHOWN: case SDL_WINDOWEVENT_RESTORED: case SDL_WINDOWEVENT_EXPOSED:
            m.occlusion.push_back(false);
            // The window system may have lost the picture: the next frame draws it afresh.
            app.get<Device>().device->invalidate();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: app.get<Device>().device->invalidate(); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        input::KeyMessage k;
        k.window = e.key.windowID;
        k.code = sdl::code_from_scancode(e.key.keysym.scancode);
        k.logical = sdl::logical_from_keycode(e.key.keysym.sym, k.code);
        k.pressed = e.type == SDL_KEYDOWN;
        k.repeat = e.key.repeat != 0;
        m.keys.push_back(std::move(k));
        break;
    }
    case SDL_TEXTINPUT:
        // The layout's text for the key just pressed names that key's character.
        if (!m.keys.empty() && m.keys.back().pressed && !std::holds_alternative<input::NamedKey>(m.keys.back().logical))
            m.keys.back().logical = std::string(e.text.text);
        else if (w.focused)
            raw.events.emplace_back(::ui::tk::TextEvent{e.text.text});
        break;
    case SDL_MOUSEMOTION:
        raw.events.emplace_back(::ui::tk::PointerMoved{{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
        m.mouse.push_back({static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        ::ui::tk::PointerButton b = e.button.button == SDL_BUTTON_RIGHT ? ::ui::tk::PointerButton::Secondary
                                  : e.button.button == SDL_BUTTON_MIDDLE ? ::ui::tk::PointerButton::Middle
                                  : e.button.button == SDL_BUTTON_X1     ? ::ui::tk::PointerButton::Back
                                  : e.button.button == SDL_BUTTON_X2     ? ::ui::tk::PointerButton::Forward
                                                                          : ::ui::tk::PointerButton::Primary;
        if (e.button.button > SDL_BUTTON_X2) break;
        raw.events.emplace_back(::ui::tk::PointerButtonEvent{{static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, b,
                                                           e.type == SDL_MOUSEBUTTONDOWN, mods()});
        break;
    }
    case SDL_MOUSEWHEEL:
        raw.events.emplace_back(::ui::tk::ScrollEvent{{e.wheel.preciseX * 50.0f, e.wheel.preciseY * 50.0f}});
        // The wheel's notches, turned back when the system flips them.
        m.wheel.push_back({e.wheel.windowID, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY, false});
        break;
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND: m.lifecycle.push_back(flight::Lifecycle::Suspended); break;
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND: m.lifecycle.push_back(flight::Lifecycle::Running); break;
    case SDL_APP_TERMINATING: m.lifecycle.push_back(flight::Lifecycle::Ending); break;
    case SDL_MULTIGESTURE:
        // A pinch of two or more fingers: the change of their spread (a fraction of the touch
        // surface) as a zoom factor, spreading closer in.
        if (e.mgesture.numFingers >= 2 && e.mgesture.dDist != 0)
            raw.events.emplace_back(::ui::tk::ZoomEvent{sdl::pinch_factor(e.mgesture.dDist)});
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            m.dropped.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    default: break;
    }
}

// Waits up to `ms` for an event. While frame fences are pending the GPU's completion is
// polled at most 1 ms apart, so that a callback that reached its wake target wakes the loop
// soon; once none is pending the rest of the wait sleeps.
bool wait_for_event(App& app, SDL_Event& e, int ms) {
    const auto& clock = korvel_base::system_clock();
    const auto until = clock->now() + std::chrono::milliseconds(ms);
    auto& queue = app.get<RenderQueue>();
    for (;;) {
        const bool fences = !queue.pending.callbacks.empty();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until.saturating_since(clock->now())).count();
        const int slice = static_cast<int>(std::clamp<std::int64_t>(left, 0, fences ? 1 : 60'000));
        if (SDL_WaitEventTimeout(&e, std::max(slice, 1)) != 0) return true;
        if (!fences || left <= 1) return false;
        sheet_images::DeviceQueue(*app.get<Device>().device, queue.pending).poll();
    }
}

std::expected<void, std::string> run_loop(App& app) {
    auto& w = app.get<PrimaryWindow>();
    auto& raw = app.get<::ui::tk::RawInput>();
    const auto& clock = korvel_base::system_clock();
    const auto start = clock->now();
    app.run_schedule(Schedule::Startup);
    auto records = UiRecordsFile::from_environment();
    for (;;) {
        auto& request = app.get<RedrawRequest>();
        const UpdateMode& mode = w.focused ? request.settings.focused : request.settings.unfocused;
        SDL_Event e;
        bool have = false;
        raw.waited_since = static_cast<double>(clock->now().saturating_since(start).count()) / 1e9;
        if (request.now) {
            have = SDL_PollEvent(&e) != 0;
        } else {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(mode.wait).count();
            have = wait_for_event(app, e, static_cast<int>(std::clamp<std::int64_t>(ms, 1, 60'000)));
        }
        if (have) {
            collect(app, e, raw);
            while (SDL_PollEvent(&e)) collect(app, e, raw);
        }
        if (app.get<FrameMessages>().close) {
            app.get<FrameMessages>().close = false;
            app.request_exit(0);
        }

        int lw = 0, lh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(w.window, &lw, &lh);
        SDL_GL_GetDrawableSize(w.window, &pw, &ph);
        raw.screen_rect = ::ui::tk::Rect{{0, 0}, {static_cast<float>(lw), static_cast<float>(lh)}};
        raw.native_pixels_per_point = lw > 0 ? static_cast<float>(pw) / static_cast<float>(lw) : 1.0f;
        raw.time = static_cast<double>(clock->now().saturating_since(start).count()) / 1e9;
        raw.focused = w.focused;
        raw.modifiers = held_modifiers();

        app.run_schedule(Schedule::First);
        app.run_schedule(Schedule::PreUpdate);
        auto& host_ui = app.get<HostUi>();
        host_ui.ui->begin_frame(std::move(raw));
        raw = ::ui::tk::RawInput{};
        app.run_schedule(Schedule::UiPass);
        app.get<FrameOutput>().output = host_ui.ui->end_frame();
        if (records) records->write(*host_ui.ui);
        // The UI asked the window to close (the menu's Quit): the run ends as when the user closes it.
        if (app.get<FrameOutput>().output.close_requested) app.request_exit(0);
        app.run_schedule(Schedule::PostUpdate);
        app.run_schedule(Schedule::Last);
        // The model view's frame, so that the UI samples this frame's target.
        app.run_render_world();
        follow_model_target(app);
        const auto& out = app.get<FrameOutput>().output;
        for (const auto& text : out.copied_text) SDL_SetClipboardText(text.c_str());
        app.get<PointerLooks>().show(out.cursor_icon);
        auto& device = *app.get<Device>().device;
        auto& capture = app.get<window_capture::FrameCapture>();
        // A frame an agent's capture waits for is drawn even when it shows what the window shows.
        if (capture.wanted()) device.invalidate();
        const bool drawn = device.render(out, static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
        app.run_schedule(Schedule::Render);
        app.finish_render_world();
        // The capture reads the drawn frame back before it is shown.
        if (drawn)
            capture.deliver(static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph), app.frame(),
                            [&](std::uint32_t width, std::uint32_t height) { return device.read_frame(width, height); },
                            app.get<HostUi>().live_control.get());
        // A frame that changed nothing leaves the window's picture as it is.
        if (drawn) SDL_GL_SwapWindow(w.window);
        auto& messages = app.get<FrameMessages>();
        messages.clear_frame();
        // Dropped files not taken this frame stay for the next one.
        if (!messages.dropped.empty()) app.get<RedrawRequest>().now = true;
        // Widgets that reported an event (a click, a focus coming back) sent their descriptions
        // as the event instead of into the accessibility tree: one more frame makes it whole.
        if (!app.get<FrameOutput>().output.events.empty()) app.get<RedrawRequest>().now = true;
        const bool exiting = !app.exit_requests().empty();
        app.end_frame();
        if (exiting) break;
    }
    return {};
}

struct SdlSession {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ~SdlSession() {
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

std::expected<void, std::string> assemble_and_run(const cli::Options& options) {
    // 2. The saved window state, beside the recent files.
    const auto loaded_path = settings::window_path();
    LoadedWindowState loaded = load_window_state(loaded_path);
    // 3. The window descriptor.
    const WindowDescriptor descriptor = window_descriptor(loaded.state);
    // 4. The graphics-failure cell.
    auto failure = std::make_shared<GraphicsFailureCell>();

    // The window outlives everything that draws into it.
    SdlSession session;
    App app;
    app.insert(GraphicsFailure{failure});
    app.insert(FrameMessages{});
    app.insert(FrameOutput{});
    app.insert(RedrawRequest{});
    app.insert(PacingState{});
    app.insert(KeyboardResource{});
    app.insert(flight::FlightInput{});
    app.insert(WindowIcon{});
    app.insert(PointerLooks{});
    app.insert(::ui::tk::RawInput{});
    app.insert(StartupFailure{});
    HostUi host_ui;
    host_ui.launch = options;
    host_ui.window_state = std::move(loaded.tracker);
    host_ui.disk_cache = platform::disk_cache::open();
    services::install_tile_renderer(host_ui);
    host_ui.languages = localization::SystemLanguages::from_process_environment();
    // The application state is made once; the saved settings and recent files reach it first.
    // The window's reading session accounts in the application's own ledger, unbounded and steered
    // by the memory probe, which the model renderer shares below.
    korvel_app::reader::ProjectReader::Options reading;
    reading.ledger = korvel_content::reservation::ResourceLedger::unbounded();
    auto reader = korvel_app::reader::project_reading(std::move(reading));
    reader->set_notify(std::make_shared<const std::function<void()>>(WakeEventLoop(&post_wake)));
    app.insert(DrawingLedger{reader->ledger()});
    const korvel_content::reservation::ResourceLedger reader_ledger = reader->ledger();
    korvel_content::preparation_budget::PreparationBudget budget(reader_ledger);
    host_ui.application = korvel_app::application::Application::create(
        std::move(reader), std::move(budget), std::make_shared<korvel_app::application::work::WorkServices>());
    // The saved settings and recent files reach it when the background services start.
    // The saving service builds the newest recent file's home preview while the user works in it.
    host_ui.preferences = std::make_unique<korvel_app::persistence::PersistenceService>(
        settings::recents_path(), settings::settings_path(), nullptr,
        platform::recent_metadata::recent_preview_hooks(&settings::cache_folder,
                                                        korvel_content::preparation_budget::PreparationBudget(reader_ledger)));
    host_ui.launch_state = runtime::launch::LaunchState::from(options);
    // The agents switch, its command-line choices and the notice they lead to.
    services::start_agent_access(host_ui, std::make_shared<const std::function<void()>>(&post_wake));
    app.insert(std::move(host_ui));

    // 9. The window and its OpenGL context.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", descriptor.app_id.c_str());
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only a desktop session's display will do: without one, SDL would settle for a display
    // nobody sees.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!chosen || !*chosen) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (x11 && *x11)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        else if (wayland && *wayland)
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        else
            return std::unexpected(std::string("The window and graphics host stopped: no desktop display (DISPLAY and WAYLAND_DISPLAY are unset)"));
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return std::unexpected(std::string("The window and graphics host stopped: cannot open the display: ") + SDL_GetError());
    wake_event_type = SDL_RegisterEvents(1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (descriptor.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (descriptor.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    session.window = SDL_CreateWindow(descriptor.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      static_cast<int>(descriptor.width), static_cast<int>(descriptor.height), flags);
    if (!session.window) return std::unexpected(std::string("The window and graphics host stopped: cannot create the window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(session.window, static_cast<int>(descriptor.min_width), static_cast<int>(descriptor.min_height));
    // The model view needs OpenGL 4.5; a driver that stops below it still draws the sheets on 3.3,
    // and the model view reports why it cannot draw.
    for (const auto& [major, minor] : {std::pair{4, 5}, std::pair{3, 3}}) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        session.gl = SDL_GL_CreateContext(session.window);
        if (session.gl) break;
    }
    if (!session.gl) return std::unexpected(std::string("The window and graphics host stopped: cannot create the OpenGL device: ") + SDL_GetError());
    SDL_GL_MakeCurrent(session.window, session.gl);
    SDL_GL_SetSwapInterval(0);
    const char* inject = std::getenv("KORVEL_INJECT_GPU_ERROR");
    // A PDF opened at start never draws a model frame, so it warms none of the model's draws; a
    // model, or the home screen from which one is opened, does.
    const bool pdf_at_start = options.project_file && [&] {
        std::string extension = std::filesystem::path(*options.project_file).extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return extension == ".pdf";
    }();
    auto device = gpu::make_gl_device(inject && *inject, !pdf_at_start);
    if (!device) return std::unexpected("The window and graphics host stopped: " + device.error());
    app.insert(Device{std::move(*device)});
    app.insert(gpu_completion());
    app.insert(RenderQueue{});
    render::sheets::images::plugin(app);
    // 13. The model renderer shares the completion clock and the frame fence with the sheet images.
    if (auto installed = install_model_renderer(app, *app.get<Device>().device, app.get<RenderQueue>().pending,
                                                {reader_ledger, app.get<korvel_render::completion::GpuCompletion>(),
                                                 app.get<RenderQueue>().wake});
        !installed)
        return std::unexpected("The window and graphics host stopped: " + installed.error());
    app.insert(PrimaryWindow{session.window, SDL_GetWindowID(session.window), true});

    // 10. The host systems in their schedules.
    app.add_system(Schedule::Startup, "korvel::host::setup_camera", setup_camera);
    app.add_system(Schedule::Startup, "korvel::host::graphics_errors", graphics_errors);
    app.add_system(Schedule::Startup, "korvel::render::sheets::texture_memory::store", drawing_memory);
    app.add_system(Schedule::First, "korvel::host::begin_frame", begin_frame);
    app.add_system(Schedule::PreUpdate, "korvel::host::graphics::set_window_icon", set_window_icon);
    app.add_system(Schedule::PreUpdate, "korvel::host::sunlight::lifecycle", sunlight_lifecycle);
    app.add_system(Schedule::PreUpdate, "korvel::host::dropped_files", dropped_files);
    app.add_system(Schedule::PreUpdate, "korvel::host::input::keyboard", keyboard);
    app.add_system(Schedule::PreUpdate, "korvel::host::flight::drive", flight_drive);
    app.add_system(Schedule::UiPass, "korvel::host::draw", draw);
    app.add_system(Schedule::UiPass, "korvel::host::flight::capture", flight_capture);
    app.add_system(Schedule::UiPass, "korvel::render::sheets::images::prepare", prepare_sheet_images);
    app.add_system(Schedule::PostUpdate, "korvel::host::output::schedule_redraw", schedule_redraw);
    app.insert(window_capture::FrameCapture{});
    app.add_system(Schedule::Last, "korvel::control::capture::finish_frame", finish_agent_capture);
    app.add_system(Schedule::Last, "korvel::host::stop_on_graphics_error", stop_on_graphics_error);
    app.add_system(Schedule::Last, "korvel::host::close", close);
    app.add_system(Schedule::Render, "korvel::host::complete_submissions", acknowledge_sheet_images);

    // 15. The frame loop.
    if (auto r = run_loop(app); !r) return r;
    // 16. A stored graphics failure is the run's failure, as is a record that could not be built.
    if (auto text = state::read_slot(*failure)) return std::unexpected(*text);
    if (auto& startup = app.get<StartupFailure>().text) return std::unexpected(*startup);
    if (app.exit_status().value_or(0) != 0)
        return std::unexpected("The window and graphics host exited with an error. " + std::string(platform::words::startup_hint));
    // 17. Tear down: the record, the context and the device go before the window.
    app.get<HostUi>().app.reset();
    app.get<HostUi>().ui.reset();
    app.remove<Device>();
    return {};
}

}  // namespace

std::expected<void, std::string> run(const cli::Options& options) {
    try {
        return assemble_and_run(options);
    } catch (const std::exception& e) {
        return std::unexpected(std::string("The window and graphics host stopped: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("The window and graphics host stopped: unknown host failure"));
    }
}

namespace headless {

std::expected<void, std::string> run() { return run(Config{}); }

}  // namespace headless

}  // namespace host
