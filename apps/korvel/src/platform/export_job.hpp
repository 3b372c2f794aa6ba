#pragma once
// The windowed program's sheet export as one small job, owned by the host and touched only on
// its frame thread: the save dialog, the confirmation of an existing file, the worker thread
// "tavlix-sheet-export" with its progress and cancellation, and showing the folder of the result.
//
// The job reads three things of an export request (the document it was made for, the number of
// sheets of a sheet list, the PNG flag) and hands the request itself to the worker body, which does
// the exporting.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvel_app/failure.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "platform/export_destination.hpp"
#include "platform/file_io.hpp"
#include "platform/picker.hpp"
#include "platform/process.hpp"

namespace platform::export_job {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

inline constexpr std::string_view worker_thread_name = "tavlix-sheet-export";

// Shared between the job and its worker: the worker's passes count what they finished and read
// the cancel flag, the job reads the counts for display and raises the flag.
struct ExportProgress : korvel_content::sheet_raster::ExportProgress {
    std::atomic<bool> cancel_requested{false};
};

namespace phase {
struct Failed {
    Failure failure;
    bool operator==(const Failed&) const = default;
};
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Choosing {
    bool operator==(const Choosing&) const = default;
};
struct ConfirmReplace {
    std::filesystem::path path;
    bool operator==(const ConfirmReplace&) const = default;
};
struct Running {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    bool total_known = false;
    bool cancel_requested = false;
    bool operator==(const Running&) const = default;
};
struct Finished {
    std::filesystem::path path;
    bool operator==(const Finished&) const = default;
};
}  // namespace phase

using ExportStatus = std::variant<phase::Failed, phase::Idle, phase::Choosing, phase::ConfirmReplace,
                                  phase::Running, phase::Finished>;

// Where the worker writes. `replaces` is set only for a confirmed replacement: the identity the
// file had when it was examined, which the writer checks again right before it moves its
// temporary file over it. Without it the writer never replaces anything.
struct WorkerDestination {
    std::filesystem::path path;
    std::optional<file_io::FileIdentity> replaces;
};

template <class R>
concept ExportRequest = std::copy_constructible<R> && requires(const R& request) {
    { request.document_id() } -> std::convertible_to<std::uint64_t>;
    // The length of a sheet list; none for a single-sheet export.
    { request.sheet_count() } -> std::convertible_to<std::optional<std::uint64_t>>;
    { request.png() } -> std::convertible_to<bool>;
};

// PNG only for a single sheet with its PNG flag; everything else is PDF.
template <ExportRequest Request>
bool writes_png(const Request& request) {
    return !request.sheet_count() && request.png();
}

using WorkerResult = std::expected<std::filesystem::path, Failure>;

// The folder shown after an export: the launcher's process while it runs, whether this job
// started it, and whether showing the folder failed.
struct FolderLaunch {
    std::optional<process::Child> process;
    bool started_here = false;
    bool failed = false;
};
// Reaps an ended launcher; when this job started it, its exit status sets or clears the failure.
void poll_folder(FolderLaunch& folder);
// Starts the launcher on the folder that holds `file`; a missing folder or launcher sets the
// failure.
void show_folder_of(FolderLaunch& folder, const std::filesystem::path& file);

template <ExportRequest Request>
struct ExportJob {
    using WorkerBody =
        std::function<WorkerResult(const Request& request, const WorkerDestination& destination,
                                   const std::shared_ptr<ExportProgress>& progress)>;

    struct Pending {
        Request request;
        WorkerDestination destination;
    };
    struct SaveDialog {
        picker::Dialog dialog;
        Request request;
    };
    struct Worker {
        korvel_base::JoinHandle<WorkerResult> thread;
        std::uint64_t document = 0;
        bool total_known = false;
        std::shared_ptr<ExportProgress> progress;
    };

    explicit ExportJob(WorkerBody body, std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner())
        : worker_body(std::move(body)), spawner(std::move(spawner)) {}
    ExportJob(ExportJob&&) noexcept = default;
    ExportJob& operator=(ExportJob&&) noexcept = default;
    // A worker still running is asked to stop; it owns what it works on.
    ~ExportJob() {
        if (worker) worker->progress->cancel_requested.store(true);
    }

    WorkerBody worker_body;
    std::shared_ptr<korvel_base::Spawner> spawner;

    std::optional<Pending> pending;
    std::optional<SaveDialog> save_dialog;
    std::optional<Worker> worker;
    FolderLaunch folder;
    ExportStatus current = phase::Idle{};
};

// The state the job is in, for the export panels to draw.
template <ExportRequest Request>
ExportStatus status(const ExportJob<Request>& job) {
    return job.current;
}

// Whether a save dialog is open, a destination waits for confirmation or a worker runs; while one
// of them is, no other dialog is opened and no other export begun.
template <ExportRequest Request>
bool in_progress(const ExportJob<Request>& job) {
    return job.save_dialog || job.pending || job.worker;
}

// Whether showing the folder failed (the panel then says so).
template <ExportRequest Request>
bool folder_failed(const ExportJob<Request>& job) {
    return job.folder.failed;
}

// Starts the worker for a request and its destination and gives the new status.
template <ExportRequest Request>
ExportStatus start_worker(ExportJob<Request>& job, const Request& request, WorkerDestination destination) {
    const auto count = request.sheet_count();
    const bool total_known = count && *count <= std::numeric_limits<std::uint32_t>::max();
    const auto total = total_known ? static_cast<std::uint32_t>(*count) : 0u;
    auto progress = std::make_shared<ExportProgress>();
    progress->total.store(total);
    auto thread = korvel_base::spawn(*job.spawner, std::string(worker_thread_name),
                                     [body = job.worker_body, request, destination = std::move(destination),
                                      progress]() -> WorkerResult { return body(request, destination, progress); });
    if (!thread) return phase::Failed{Failure::with_detail(UserFailure::ViewerFailed, thread.error().text())};
    job.worker.emplace(std::move(*thread), static_cast<std::uint64_t>(request.document_id()), total_known,
                       std::move(progress));
    return phase::Running{0, total, total_known, false};
}

// The user cancelled or closed the export. A running worker is only asked to stop (the poll ends
// the job when it has); otherwise the dialog and a waiting destination are dropped and the job is
// idle, and a folder launcher still running no longer counts as this job's.
template <ExportRequest Request>
void cancel(ExportJob<Request>& job) {
    if (job.worker) {
        job.worker->progress->cancel_requested.store(true);
        return;
    }
    job.save_dialog.reset();
    job.pending.reset();
    job.current = phase::Idle{};
    job.folder.failed = false;
    if (job.folder.process) job.folder.started_here = false;
}

// The user confirmed replacing the waiting destination: the worker starts when the request's
// document is still the open one; otherwise the request is dropped and the job is idle.
template <ExportRequest Request>
void confirm_replace(ExportJob<Request>& job, std::optional<std::uint64_t> open_document) {
    if (!job.pending) return;
    auto pending = std::move(*job.pending);
    job.pending.reset();
    if (open_document && *open_document == static_cast<std::uint64_t>(pending.request.document_id()))
        job.current = start_worker(job, pending.request, std::move(pending.destination));
    else
        job.current = phase::Idle{};
}

// Advances the job; once per frame, with the open document (none when no document is open).
template <ExportRequest Request>
void poll(ExportJob<Request>& job, std::optional<std::uint64_t> open_document) {
    auto is_open = [&](const Request& request) {
        return open_document && *open_document == static_cast<std::uint64_t>(request.document_id());
    };
    poll_folder(job.folder);

    if (job.save_dialog) {
        if (!is_open(job.save_dialog->request)) {
            cancel(job);
            return;
        }
        auto answer = job.save_dialog->dialog.poll();
        if (auto* failure = std::get_if<Failure>(&answer)) {
            job.save_dialog.reset();
            job.current = phase::Failed{std::move(*failure)};
        } else if (std::holds_alternative<picker::Cancelled>(answer)) {
            job.save_dialog.reset();
            job.current = phase::Idle{};
        } else if (auto* chosen = std::get_if<picker::Chosen>(&answer)) {
            Request request = std::move(job.save_dialog->request);
            job.save_dialog.reset();
            auto destination = export_destination::resolve(chosen->path, writes_png(request));
            if (!destination) {
                job.current = phase::Failed{std::move(destination.error())};
            } else if (auto* existing = std::get_if<export_destination::ExistingFile>(&*destination)) {
                job.current = phase::ConfirmReplace{existing->path};
                job.pending.emplace(std::move(request), WorkerDestination{existing->path, existing->identity});
            } else {
                auto& fresh = std::get<export_destination::NewFile>(*destination);
                job.current = start_worker(job, request, WorkerDestination{std::move(fresh.path), std::nullopt});
            }
        }
    }

    if (job.pending && !is_open(job.pending->request)) cancel(job);

    if (!job.worker) return;
    auto& worker = *job.worker;
    if (!open_document || *open_document != worker.document) worker.progress->cancel_requested.store(true);
    const bool cancel_requested = worker.progress->cancel_requested.load();
    if (!worker.thread.is_finished()) {
        job.current = phase::Running{worker.progress->done.load(), worker.progress->total.load(), worker.total_known,
                                      cancel_requested};
        return;
    }
    auto ended = worker.thread.join();
    if (!ended)
        job.current = phase::Failed{Failure(UserFailure::ViewerFailed)};
    else if (*ended)
        job.current = phase::Finished{std::move(**ended)};
    else if (cancel_requested)
        job.current = phase::Idle{};
    else
        job.current = phase::Failed{std::move(ended->error())};
    job.worker.reset();
}

}  // namespace platform::export_job

namespace platform {

// Shows the folder of the finished export with the desktop's launcher. Only when no launcher of
// the job still runs and the export has finished; a folder that is gone, or a launcher that
// cannot start or ends with a failure, sets the job's folder failure.
template <export_job::ExportRequest Request>
void open_folder(export_job::ExportJob<Request>& job) {
    if (job.folder.process) return;
    const auto* finished = std::get_if<export_job::phase::Finished>(&job.current);
    if (!finished) return;
    export_job::show_folder_of(job.folder, finished->path);
}

}  // namespace platform
