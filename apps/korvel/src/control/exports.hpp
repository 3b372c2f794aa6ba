#pragma once
// The start of an export an agent asked for: its own "tavlix-agent-export" thread, with the
// cancel flag and the done counter that the thread updates and the agent executor reads.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "korvel_base/thread.hpp"
#include "platform/export_job.hpp"
#include "sheet_export/thread.hpp"

namespace control::exports {

// What the export does: the job and the reads of the open project it shares with the thread.
struct AgentExportRequest {
    sheet_export::ExportJob job;
    std::shared_ptr<const korvel_app::reader::export_::SheetReads> reads;
};

// What the executor keeps of the export beside the thread: the agent's request id, the
// destination's name and the number of sheets.
struct AgentExportHeader {
    std::string request_id;
    std::string destination_name;
    std::uint64_t sheets = 0;
};

struct RunningAgentExport {
    AgentExportHeader header;
    // The shared flag (`cancel_requested`) and counter (`done`), both zero at the start.
    std::shared_ptr<platform::export_job::ExportProgress> progress;
    korvel_base::JoinHandle<sheet_export::ExportResult> thread;
};

// Starts the export's thread. When it cannot be started, the shared values and the request are
// released and the system's error comes back.
std::expected<RunningAgentExport, korvel_base::IoError> start_agent_export(
    AgentExportRequest request, AgentExportHeader header, korvel_base::Spawner& spawner = *korvel_base::system_spawner());

}  // namespace control::exports
