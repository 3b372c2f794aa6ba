#pragma once
// Sheet exports for agents: one sheet as PNG or several as one PDF, written to a new file by the
// user's Export writers on the thread "tavlix-agent-export". The control state keeps one export;
// the agent repeats its request to read the progress and, at the end, the written path, and a
// request that differs from the kept one cancels it and starts anew.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_control/command.hpp"
#include "platform/export_job.hpp"
#include "sheet_export/thread.hpp"

namespace korvel_app::application {
class Application;
}

namespace control {
struct ControlState;
}

namespace control::exports {

namespace texts {
inline constexpr std::string_view sheet_count = "Name one sheet for png, or one or more for pdf";
}  // namespace texts

// What makes two requests the same export. Paths are equal as paths, component by component.
struct RequestKey {
    std::uint64_t session = 0;
    std::vector<std::uint64_t> sheets;  // in writing order
    std::filesystem::path path;
    bool pdf = true;
    bool measurements = false;
    bool operator==(const RequestKey&) const = default;
};

// What the export does: the job and the reads of the open project it shares with the thread.
struct AgentExportRequest {
    sheet_export::ExportJob job;
    std::shared_ptr<const korvel_app::reader::export_::SheetReads> reads;
};

// The worker of one export. Releasing it raises the cancel flag and lets the thread go without
// waiting; what the thread leaves behind when it stops is its own affair (no temporary file).
class RunningAgentExport {
public:
    RunningAgentExport(RequestKey key, std::shared_ptr<platform::export_job::ExportProgress> progress,
                       korvel_base::JoinHandle<sheet_export::ExportResult> thread)
        : key(std::move(key)), progress(std::move(progress)), thread(std::move(thread)) {}
    RunningAgentExport(RunningAgentExport&&) noexcept = default;
    RunningAgentExport& operator=(RunningAgentExport&& other) noexcept {
        if (this != &other) {
            cancel();
            key = std::move(other.key);
            progress = std::move(other.progress);
            thread = std::move(other.thread);
        }
        return *this;
    }
    ~RunningAgentExport() { cancel(); }

    RequestKey key;
    // The shared flag (`cancel_requested`) and counters (`done`, `total`), all zero at the start.
    std::shared_ptr<platform::export_job::ExportProgress> progress;
    korvel_base::JoinHandle<sheet_export::ExportResult> thread;

private:
    void cancel() {
        if (progress && thread.joinable()) progress->cancel_requested.store(true);
    }
};

// Starts the export's thread. When it cannot be started, the shared values and the request are
// released and the system's error comes back.
std::expected<RunningAgentExport, korvel_base::IoError> start_agent_export(
    AgentExportRequest request, RequestKey key, korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// The agent export the control state keeps: its worker, and once a request has read the finished
// thread, the written path or the failure, kept and answered again to every equal request.
struct AgentExport {
    RunningAgentExport worker;
    std::optional<std::expected<std::filesystem::path, korvel_app::failure::Failure>> outcome;
};

// The `export_sheets` arm: {pages, progress {done, total}, status "loading"} while the worker
// runs, {pages, path, status "ready"} once it wrote the file, or the failure's text.
std::expected<korvel_base::json::Value, std::string> export_sheets(
    ControlState& control, korvel_app::application::Application& app, const korvel_control::Command::ExportSheets& op,
    korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// The session ends: a running export is canceled and given up to `limit` to stop, so that it
// takes its temporary file with it before the process ends; one that takes longer is left.
void stop_at_session_end(ControlState& control, std::chrono::milliseconds limit);

}  // namespace control::exports
