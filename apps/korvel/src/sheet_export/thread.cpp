/*
 * Carries an export from an empty temporary file to the published destination. `start_export`
 * moves the job and the shared pointers into a thread that calls `export_thread`. That creates the
 * file, lets the run write the sheets through a sink, syncs the bytes, checks the source and the
 * cancel flag again, and hands over to `publish`. The destination's name is first touched in
 * `publish`, so a failure in an earlier step leaves it as it was. Failures travel back as return
 * values.
 */
#include "sheet_export/thread.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "korvel_content/sheet_pdf/output.hpp"
#include "sheet_export/names.hpp"

namespace sheet_export {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_base::IoError;

// Removes the temporary name however the export ends. After a hard link the destination keeps
// the file; after a move the name is already gone.
class TemporaryName {
public:
    explicit TemporaryName(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryName() { ::unlink(path_.c_str()); }
    // A copy would unlink the same path a second time, so one object owns the name.
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::unexpected<Failure> failed(Failure failure) { return std::unexpected(std::move(failure)); }

bool is_open_project(const ExportJob& job) {
    // Without a project identity the answer is false and no file is looked up.
    return job.project && platform::file_io::is_same_file(job.destination.path, *job.project);
}

Failure onto_open_project() {
    return Failure::with_detail(UserFailure::ExportDestinationUnavailable, open_project_text);
}

// A folder's entries reach the disk; a failure here cannot undo a published file and is ignored.
void sync_folder(const std::filesystem::path& folder) {
    korvel_base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// Gives the finished file its destination name. The project check is repeated here because the
// destination may have come to name another file during the run.
std::expected<void, Failure> publish(const ExportJob& job, const std::filesystem::path& temporary) {
    const auto& destination = job.destination;
    if (is_open_project(job)) return failed(onto_open_project());
    if (!destination.replaces) {
        // link fails with EEXIST when the name is taken, so creating a new destination needs no
        // separate existence check. It works only within one file system, which the shared folder
        // provides.
        if (::link(temporary.c_str(), destination.path.c_str()) != 0) return failed(export_not_saved(IoError::last_os_error()));
        return {};
    }
    // The file there is no longer the one confirmed for replacement. No system call has failed, so
    // the failure carries no detail.
    if (!platform::file_io::is_same_file(destination.path, *destination.replaces))
        return failed(Failure(UserFailure::ExportNotSaved));
    // rename swaps the name in one step: a reader opening the destination finds the old file or
    // the complete new one.
    if (::rename(temporary.c_str(), destination.path.c_str()) != 0)
        return failed(export_not_saved(IoError::last_os_error()));
    return {};
}

}  // namespace

ExportResult export_thread(const ExportJob& job, const korvel_app::reader::export_::SheetReads& reads,
                           const korvel_content::sheet_raster::CancelCheck& cancelled,
                           korvel_content::sheet_raster::ExportProgress& progress) {
    const std::filesystem::path folder = job.destination.path.parent_path();
    // A bare file name such as "a.pdf" has an empty parent path and is refused, not resolved
    // against the working directory.
    if (folder.empty()) return failed(Failure(UserFailure::ExportDestinationUnavailable));
    if (is_open_project(job)) return failed(onto_open_project());

    auto created = create_temporary_file(folder);
    if (!created) {
        const IoError& error = created.error();
        // A missing folder, or a path component that is not a folder, is a problem with the
        // destination; other errors, such as a full disk, count as not saved.
        if (error.os_code == ENOENT || error.os_code == ENOTDIR)
            return failed(Failure::with_detail(UserFailure::ExportDestinationUnavailable, error.text()));
        return failed(export_not_saved(error));
    }
    // Built as soon as the file exists, so each return below removes the name.
    const TemporaryName temporary(std::move(created->path));
    korvel_app::reader::export_::RecordedSource source(reads);
    {
        // The sink lives only in this block, so it is gone before the file is published.
        korvel_content::sheet_pdf::FileSink sink(std::move(created->file));
        auto ran = korvel_content::sheet_raster::run(job.sheets, job.budget, source, sink, cancelled, progress);
        if (!ran) return failed(source.failure_of(ran.error()));
        // fsync covers only bytes the kernel already has, so the sink is flushed first. Syncing
        // before publishing keeps the destination from naming a file whose contents have not
        // reached the disk.
        if (auto flushed = sink.flush(); !flushed) return failed(export_not_saved(flushed.error().error));
        if (::fsync(sink.fd()) != 0) return failed(export_not_saved(IoError::last_os_error()));
    }
    // Checked after the last read and before publishing, so an export from a source that changed
    // midway is dropped.
    if (auto unchanged = source.ensure_unchanged(); !unchanged) return failed(source.failure_of({false, unchanged.error()}));
    // The last point at which a cancel counts; a flag raised later does not stop the publishing.
    // An empty check means the export cannot be cancelled here.
    if (cancelled && cancelled()) return failed(Failure(UserFailure::Cancelled));
    if (auto published = publish(job, temporary.path()); !published) return failed(std::move(published.error()));
    sync_folder(folder);
    return job.destination.path;
}

korvel_base::IoResult<korvel_base::JoinHandle<ExportResult>> start_export(
    korvel_base::Spawner& spawner, std::string name, ExportJob job,
    std::shared_ptr<const korvel_app::reader::export_::SheetReads> reads,
    std::shared_ptr<platform::export_job::ExportProgress> progress) {
    return korvel_base::spawn(spawner, std::move(name),
                              [job = std::move(job), reads = std::move(reads), progress = std::move(progress)] {
                                  // The closure owns the job and shares the reads and progress, so
                                  // they last as long as the thread needs them. The inner lambda
                                  // may capture by reference because `export_thread` finishes
                                  // within this call.
                                  return export_thread(job, *reads, [&] { return export_cancel_requested(*progress); },
                                                       *progress);
                              });
}

}  // namespace sheet_export
