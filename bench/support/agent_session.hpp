#pragma once
// What the agent benchmarks share: a generated two-sheet project opened in the application core
// through the project reader, a headless session's host record and the control state over it,
// and a UI port of a fixed scale.

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <thread>

#include "control/control.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace agent_session {

class FixedUi final : public control::UiPort {
public:
    float pixels_per_point() const override { return 1.5f; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

// The core with the generated project "Tower" (sheets Plan and Roof) open on a sheet; none when
// it did not open within about five seconds.
inline std::optional<korvel_app::application::Application> open_tower() {
    using korvel_app::application::Application;
    auto source = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::raster_sheet::bxpk_project(
        {{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
         {.title = "Roof", .paper_width = 3, .paper_height = 1.2, .levels = {{100}}}}));
    Application app = Application::create(korvel_app::reader::project_reading());
    app.execute(korvel_app::application::commands::OpenDocument{
        korvel_app::reader::loading::make_open_job(
            [source](const std::atomic<bool>&) -> std::expected<korvel_app::reader::Document, korvel_app::failure::Failure> {
                auto document = korvel_app::reader::Document::open(source, 25'165'824);
                if (!document) return std::unexpected(korvel_app::failure::Failure::from_content_error(document.error()));
                return std::move(*document);
            }),
        "/projects/Tower.vuve"});
    for (int turn = 0; turn < 5000 && app.reading().load_pending(); ++turn) {
        korvel_app::application::work::poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!app.sheet_on_view()) return std::nullopt;
    return app;
}

// The control state of a session on the standard streams.
inline control::ControlState standard_streams_control() {
    return control::session_state(korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second,
                                  control::EndpointKind::StandardStreams, "1-1", korvel_base::system_clock());
}

// The host record of a headless session of 1280 × 720 pixels.
inline control::HostRecord headless_host() {
    control::HostRecord host{1280, 720};
    host.view_area = {0, 30, 853.3333f, 480};
    host.backend = "Headless (no window or renderer)";
    return host;
}

}  // namespace agent_session
