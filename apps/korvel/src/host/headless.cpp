#include "host/headless.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

#include "control/control.hpp"
#include "control/exports.hpp"
#include "control/snapshot.hpp"
#include "host/control_record.hpp"
#include "host/drawing_support.hpp"
#include "host/record.hpp"
#include "platform/pdfium.hpp"
#include "host/requests.hpp"
#include "platform/disk_cache.hpp"
#include "host/services.hpp"
#include "host/sheet_images.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "ui/shell/shell.hpp"
#include "korvel_ui/tk.hpp"
#include "korvel_app/persistence/service.hpp"
#include "host/gpu_completion.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/texture_memory.hpp"
#include "viewer/sunlight.hpp"

namespace host::headless {

namespace {

using korvel_app::application::Application;

constexpr std::string_view graphics_description = "Headless (no window or renderer)";

// Everything the session owns for its whole run, lent to each turn. The control session comes
// first so that it goes last: nothing else reaches the endpoint.
struct Session {
    control::ControlState control;
    HostUi host;
    control::HostRecord window;
    std::shared_ptr<const korvel_base::Clock> clock;
    // The run's disk tile cache, as the windowed host keeps it (none without a state folder).
    std::shared_ptr<platform::disk_cache::DiskCache> disk_cache;
    // No GPU: the null device stands in for the formats a device offers, and the native sheet
    // images are made ready by the frame step itself.
    std::unique_ptr<gpu::Device> device = gpu::make_null_device();
    // The clock's flag marks a run without a graphics device; each turn counts as one submission,
    // finished at once.
    korvel_render::completion::GpuCompletion completion = [] {
        auto clock = gpu_completion();
        clock.pipelines_ready->store(true, std::memory_order_release);
        return clock;
    }();
    render::sheets::images::Images images{completion};
    // When the UI's next repaint is due: the last turn's end plus its wait (none before the first
    // turn). Reads answered before then need no turn of their own.
    std::optional<korvel_base::Instant> next_turn;
};

// The frame's steps over the session, run inside the UI context's frame.
void session_frame(Session& session, ::ui::tk::Context& ctx) {
    HostUi& host = session.host;
    Application& app = host.app->app;
    control_record::ContextPort port(ctx, host.shell.explore);
    FrameSteps steps;
    // No model renderer runs here: the current model always counts as ready.
    steps.memory_and_history = [&] { services::update_memory_and_history(host, ctx, 1, app.reading().load_generation); };
    steps.dispatch = [&] {
        control_record::fill(session.window, host, &session.completion);
        control::dispatch_requests(session.control, app, port, session.window);
    };
    // No window, so no focus: the clock is never followed and a study never advances here, but a
    // newly shown model still gets its site sun.
    steps.sunlight = [&] {
        if (const auto now = viewer::sunlight::local_now(*session.clock))
            viewer::sunlight::frame_hook(app, ctx, *now, false, *session.clock);
    };
    steps.model_loaded = [&] {
        if (app.reading().model_loading()) korvel_app::application::queue_command_if_current(app, app.reading().load_generation, std::nullopt);
    };
    steps.prepare_sheet_images = [&] { sheet_images::headless_step(session.images, ctx, *session.device, session.completion); };
    // Agents query view sizes, zoom levels and panel states as a window would have them, so the
    // whole frame around the status bar is laid out.
    steps.status_bar = [&] { ctx.root("korvel-root", [&](::ui::tk::Ui& root) { ::ui::shell::window_frame(host, root); }); };
    steps.release_and_pace = [&] { services::release_and_pace(host, ctx); };
    steps.snapshot = [&] {
        control_record::fill(session.window, host, &session.completion);
        control::snapshot::update(session.control, app, port, session.window);
    };
    steps.home_shown = [&] { return app.home_shown; };
    frame(steps);
}

// Answers the waiting reads between two turns (see the header); false when a turn must run.
bool answer_reads(Session& session) {
    HostUi& host = session.host;
    control_record::ContextPort port(*host.ui, host.shell.explore);
    control_record::fill(session.window, host, &session.completion);
    return control::dispatch_reads(session.control, host.app->app, port, session.window);
}

void turn(Session& session, WakeChannel& wake) {
    const bool work = wake.take_work();
    if (!work && session.next_turn && answer_reads(session)) {
        const auto now = session.clock->now();
        if (now < *session.next_turn) {
            wake.wait(session.next_turn->saturating_since(now), *session.clock);
            return;
        }
    }
    ::ui::tk::Context& ctx = *session.host.ui;
    ::ui::tk::RawInput input;
    input.screen_rect = ::ui::tk::Rect{{0, 0}, {limits::screen_width, limits::screen_height}};
    input.time = std::chrono::duration<double>(session.clock->now().saturating_since(session.control.session_start)).count();
    ctx.begin_frame(std::move(input));
    session_frame(session, ctx);
    // Nothing is drawn: the output only says when the UI wants its next frame.
    const ::ui::tk::FullOutput output = ctx.end_frame();
    session.completion.advance_finished_turn();
    // Once the endpoint has closed no turn follows, so there is nothing to wait for.
    if (session.control.endpoint_closed) return;
    const korvel_base::Duration wait = wait_time(output.repaint_delay);
    session.next_turn = session.clock->now() + wait;
    wake.wait(wait, *session.clock);
}

std::expected<void, std::string> serve(Config config) {
    if (!config.input) config.input = std::make_unique<korvel_control::endpoint::FdSource>(STDIN_FILENO);
    if (!config.output) {
        // Replies run to tens of kilobytes (capabilities, listings); a pipe that holds several of
        // them lets the endpoint go on to the next request while the agent still reads. Where
        // standard output is no pipe, or the system refuses, it stays as it is.
        (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, limits::reply_pipe_bytes);
        config.output = std::make_unique<korvel_control::endpoint::FdSink>(STDOUT_FILENO);
    }
    WakeChannel wake;
    HostUi host;
    host.ui = ::ui::tk::Context::create();
    host.ui->set_renderer(false);
    services::install_tile_renderer(host);
    auto reader = korvel_app::reader::project_reading();
    reader->set_notify(std::make_shared<const std::function<void()>>(wake.callback()));
    render::sheets::texture_memory::store(*host.ui, reader->ledger());
    korvel_content::preparation_budget::PreparationBudget budget(reader->ledger());
    Application app = Application::create(std::move(reader), std::move(budget),
                                          std::make_shared<korvel_app::application::work::WorkServices>());
    // The session keeps no state between runs: both stores are unavailable, so the settings stay
    // at their defaults and nothing is read or written.
    host.preferences = std::make_unique<korvel_app::persistence::PersistenceService>(
        std::unexpected(std::string("Recent-file storage is unavailable")), std::unexpected(std::string("Settings storage is unavailable")));
    host.disk_cache = platform::disk_cache::open();
    services::start_background(host, app, std::make_shared<const std::function<void()>>(wake.callback()));
    services::install_requests(host);
    // The launch of a session names no file; it applies --unlit.
    host.launch_state.unlit = config.unlit;
    runtime::launch::start(host.launch_state, app, host.disk_cache);
    host.languages = localization::SystemLanguages::from_process_environment();
    auto built = ui::build(*host.ui, limits::max_texture_side, std::move(app), host.languages);
    if (!built) return std::unexpected(std::move(built).error());
    host.app = std::move(built->app);
    host.localization = std::move(built->localization);
    host.app->graphics_description = std::string(graphics_description);

    auto control = control::stdio_session::start(std::move(config.input), std::move(config.output), wake.request_callback(),
                                                 config.session);
    if (!control) return std::unexpected(std::move(control).error());
    auto disk_cache = host.disk_cache;
    Session session{std::move(*control), std::move(host), {limits::window_width, limits::window_height},
                    config.session.endpoint.clock, std::move(disk_cache)};
    session.window.pdf_engine = platform::pdfium::status();
    // The stand-in device's texture limit and compression reach the project reader as a window's
    // device does, so that a drawing an agent places in a model is prepared here too. The model's
    // own textures, which nothing draws here, stay plain pixels: no compression bit is set.
    // No renderer draws a model here, but the model view keeps the render target size a window's
    // model view gives it, from the same area, scale and render scale setting.
    session.host.bodies.model_view = [](::ui::tk::Ui& ui, HostUi& host) {
        ::ui::tk::Rect area = ui.max_rect();
        area.max.x = std::max(area.max.x, area.min.x + 1);
        area.max.y = std::max(area.max.y, area.min.y + 1);
        host.shell.render_target_size =
            ::ui::shell::render_target_size(area.size(), ui.ctx().pixels_per_point(),
                                            static_cast<std::uint8_t>(host.app->app.settings.render_scale), host.app->render_scale.current);
    };
    services::hand_drawing_support(session.host.app->app, services::drawing_support(*session.device));
    if (auto* reader = dynamic_cast<korvel_app::reader::ProjectReader*>(session.host.app->app.reader.get()))
        reader->set_model_option(limits::plain_model_textures);
    while (!session.control.endpoint_closed) turn(session, wake);
    control::exports::stop_at_session_end(session.control, limits::export_stop);
    return {};
}

}  // namespace

void frame(const FrameSteps& steps) {
    const auto run = [](const std::function<void()>& step) {
        if (step) step();
    };
    run(steps.memory_and_history);
    run(steps.refresh_control_handle);
    run(steps.dispatch);
    run(steps.sunlight);
    run(steps.model_loaded);
    run(steps.prepare_sheet_images);
    if (!steps.home_shown || !steps.home_shown()) run(steps.status_bar);
    run(steps.release_and_pace);
    run(steps.snapshot);
}

WakeChannel::WakeChannel() : WakeChannel(korvel_base::Channel<std::monostate>::bounded(1)) {}

WakeChannel::WakeChannel(std::pair<korvel_base::Sender<std::monostate>, korvel_base::Receiver<std::monostate>> ends)
    : sender_(std::make_shared<korvel_base::Sender<std::monostate>>(std::move(ends.first))),
      receiver_(std::move(ends.second)) {}

korvel_control::WakeCallback WakeChannel::callback() const {
    return [sender = sender_, work = work_] {
        work->store(true, std::memory_order_release);
        (void)sender->try_send(std::monostate{});
    };
}

korvel_control::WakeCallback WakeChannel::request_callback() const {
    return [sender = sender_] { (void)sender->try_send(std::monostate{}); };
}

bool WakeChannel::take_work() { return work_->exchange(false, std::memory_order_acq_rel); }

void WakeChannel::wait(korvel_base::Duration timeout, const korvel_base::Clock& clock) {
    const auto spin = std::min<std::chrono::nanoseconds>(limits::wake_spin, timeout);
    (void)korvel_base::recv_until_after_spin(receiver_, spin, clock.now() + timeout, clock);
}

korvel_base::Duration wait_time(std::optional<korvel_base::Duration> repaint_delay) {
    if (!repaint_delay) return limits::longest_wait;
    return std::clamp(*repaint_delay, korvel_base::Duration::zero(), limits::longest_wait);
}

std::expected<void, std::string> run(Config config) {
    try {
        return serve(std::move(config));
    } catch (const std::exception& fault) {
        return std::unexpected(std::string("the session stopped unexpectedly: ") + fault.what());
    } catch (...) {
        return std::unexpected(std::string("the session stopped unexpectedly"));
    }
}

}  // namespace host::headless
