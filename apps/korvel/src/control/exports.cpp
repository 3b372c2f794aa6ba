#include "control/exports.hpp"

namespace control::exports {

std::expected<RunningAgentExport, korvel_base::IoError> start_agent_export(AgentExportRequest request, AgentExportHeader header,
                                                                           korvel_base::Spawner& spawner) {
    auto progress = std::make_shared<platform::export_job::ExportProgress>();
    auto thread = sheet_export::start_export(spawner, std::string(sheet_export::agent_export_thread), std::move(request.job),
                                             std::move(request.reads), progress);
    if (!thread) return std::unexpected(std::move(thread).error());
    return RunningAgentExport{std::move(header), std::move(progress), std::move(*thread)};
}

}  // namespace control::exports
