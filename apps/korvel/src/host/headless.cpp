#include "host/headless.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

#include "control/control.hpp"
#include "control/snapshot.hpp"
#include "host/record.hpp"
#include "platform/disk_cache.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "ui/shell.hpp"
#include "ui/tk.hpp"

namespace host::headless {

namespace {

using korvel_app::application::Application;

constexpr std::string_view graphics_description = "Headless (no window or renderer)";

// Agent control's view of the session's UI context.
class ContextPort final : public control::UiPort {
public:
    explicit ContextPort(ui::tk::Context& ctx) : ctx_(ctx) {}
    float pixels_per_point() const override { return ctx_.pixels_per_point(); }
    void request_repaint() override { ctx_.request_repaint(); }
    void request_repaint_after(korvel_base::Duration delay) override { ctx_.request_repaint_after(delay); }

private:
    ui::tk::Context& ctx_;
};

// Everything the session owns for its whole run, lent to each turn. The control session comes
// first so that it goes last: nothing else reaches the endpoint.
struct Session {
    control::ControlState control;
    std::shared_ptr<ui::tk::Context> ui;
    HostApp host_app;
    Application app;
    control::WindowRecord window;
    std::shared_ptr<const korvel_base::Clock> clock;
    // The run's disk tile cache, as the windowed host keeps it (none without a state folder).
    std::shared_ptr<platform::disk_cache::DiskCache> disk_cache;
};

// The pacing step of the host services as the headless turn has it: frames follow at once while a
// load is pending.
void release_and_pace(Session& session, ui::tk::Context& ctx) {
    if (session.app.reading().load_pending()) ctx.request_repaint();
}

// The body of one turn, run inside the UI context's frame.
void frame(Session& session, ui::tk::Context& ctx) {
    ContextPort port(ctx);
    control::dispatch_requests(session.control, session.app, port, session.window);
    // The reader's loads and the navigation settle. No model renderer runs here, so a finished
    // model load is taken at once.
    korvel_app::application::work::poll(session.app);
    // Agents query view sizes, zoom levels and panel states as a window would have them.
    if (!session.app.home_shown) {
        ui::shell::FrameView view;
        const std::string status = korvel_app::application::status::text(session.app.status());
        view.status_text = status;
        ctx.root("korvel-root", [&](ui::tk::Ui& root) { ui::shell::window_frame(root, view); });
    }
    release_and_pace(session, ctx);
    control::snapshot::update(session.control, session.app, port, session.window);
}

void turn(Session& session, WakeChannel& wake) {
    ui::tk::Context& ctx = *session.ui;
    ui::tk::RawInput input;
    input.screen_rect = ui::tk::Rect{{0, 0}, {limits::screen_width, limits::screen_height}};
    input.time = std::chrono::duration<double>(session.clock->now().saturating_since(session.control.session_start)).count();
    ctx.begin_frame(std::move(input));
    frame(session, ctx);
    // Nothing is drawn: the output only says when the UI wants its next frame.
    const ui::tk::FullOutput output = ctx.end_frame();
    // Once the endpoint has closed no turn follows, so there is nothing to wait for.
    if (session.control.endpoint_closed) return;
    wake.wait(wait_time(output.repaint_delay), *session.clock);
}

std::expected<void, std::string> serve(Config config) {
    if (!config.input) config.input = std::make_unique<korvel_control::endpoint::FdSource>(STDIN_FILENO);
    if (!config.output) config.output = std::make_unique<korvel_control::endpoint::FdSink>(STDOUT_FILENO);
    WakeChannel wake;
    auto ui = ui::tk::Context::create();
    ui->set_renderer(false);
    auto reader = korvel_app::reader::project_reading();
    reader->set_notify(std::make_shared<const std::function<void()>>(wake.callback()));
    Application app = Application::create(std::move(reader), std::nullopt,
                                          std::make_shared<korvel_app::application::work::WorkServices>());
    auto host_app = build_app(*ui, limits::max_texture_side);
    if (!host_app) return std::unexpected(std::move(host_app).error());
    host_app->graphics_description = std::string(graphics_description);
    app.set_wake_hook(std::make_shared<const std::function<void()>>(wake.callback()));

    auto control = control::stdio_session::start(std::move(config.input), std::move(config.output), wake.callback(),
                                                 config.session);
    if (!control) return std::unexpected(std::move(control).error());
    Session session{std::move(*control), std::move(ui), std::move(*host_app), std::move(app),
                    {limits::window_width, limits::window_height}, config.session.endpoint.clock,
                    platform::disk_cache::open()};
    while (!session.control.endpoint_closed) turn(session, wake);
    return {};
}

}  // namespace

WakeChannel::WakeChannel() : WakeChannel(korvel_base::Channel<std::monostate>::bounded(1)) {}

WakeChannel::WakeChannel(std::pair<korvel_base::Sender<std::monostate>, korvel_base::Receiver<std::monostate>> ends)
    : sender_(std::make_shared<korvel_base::Sender<std::monostate>>(std::move(ends.first))),
      receiver_(std::move(ends.second)) {}

korvel_control::WakeCallback WakeChannel::callback() const {
    return [sender = sender_] { (void)sender->try_send(std::monostate{}); };
}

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
