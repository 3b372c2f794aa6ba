#pragma once
// What the user interface asks of the host: the open dialog, opening a path, the export
// destination dialog and its export, showing the saved export's folder, a web link and the
// documents shipped beside the program. The shell and the panels never start a dialog or another
// program themselves: they leave one request in `HostApp::host_request` (or hand it to
// `perform_request`), and the host carries it out on the frame thread. Dialogs run on their own
// "tavlix-file-picker" threads; the per-frame background poll picks up their answers.
//
//     host.app->host_request = host::request::OpenDialog{title, filter_label};   // a panel
//     ...
//     host::services::perform_request(host, app, std::move(request));            // the host

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/export.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/reader/export.hpp"
#include "korvel_base/poison_mutex.hpp"
#include "platform/disk_cache.hpp"
#include "platform/export_job.hpp"
#include "platform/picker.hpp"
#include "ui/menu/documents.hpp"

namespace korvel_app::application {
class Application;
}

namespace host {

struct HostUi;

namespace request {
// The open dialog with its title and file-type label, both already localised.
struct OpenDialog {
    std::string title;
    std::string filter_label;
};
// Opens a path given in the system's form (bytes unchanged).
struct OpenPath {
    std::filesystem::path path;
};
// Drops the pending open dialog; its answer is never read.
struct CancelDialog {};
// The export destination dialog for an export of the open project.
struct ExportDialog {
    korvel_app::reader::export_::ExportRequest request;
    export_::ExportTexts texts;
};
// Starts the export whose destination waits for the user's confirmation.
struct StartExport {};
// Closes the export dialog, drops a waiting destination and asks a running export to stop.
struct ClosePickers {};
// Shows the folder that holds the last saved export.
struct OpenFolder {};
// Opens a web link with the desktop's launcher.
struct OpenLink {
    std::string link;
};
// Opens a document shipped beside the program: 0 the licence agreement, 1 the notices.
struct OpenDocument {
    std::uint8_t document = 0;
};
}  // namespace request

// One request, in the order of its kinds.
using HostRequest = std::variant<request::OpenDialog, request::OpenPath, request::CancelDialog, request::ExportDialog,
                                 request::StartExport, request::ClosePickers, request::OpenFolder, request::OpenLink,
                                 request::OpenDocument>;

// The export job of the window: its destination dialog, a destination waiting for confirmation,
// the running export and the folder shown afterwards.
using Pickers = platform::export_job::ExportJob<korvel_app::reader::export_::ExportRequest>;

// Starts the open dialog; answers the dialog or the user failure (picker.missing, picker.failed).
using OpenPickerLauncher = std::function<std::expected<platform::picker::Dialog, korvel_app::failure::Failure>(
    const platform::picker::OpenDialogRequest& request)>;
// Starts the save dialog with its title, the proposed file name and whether the output is PNG.
using SavePickerLauncher = export_::SavePicker;

// Where a dropped file waits for the host services; read even when a failed holder poisoned it.
using PendingOpenSlot = std::shared_ptr<korvel_base::PoisonMutex<std::optional<std::filesystem::path>>>;

// The host's part in requests, kept in `HostUi`.
struct HostRequests {
    // The pending open dialog; dropping it closes the chooser on screen.
    std::optional<platform::picker::Dialog> open_dialog;
    // Replaceable dialog starters; both hosts install the desktop's file chooser.
    OpenPickerLauncher open_launcher;
    SavePickerLauncher save_launcher;
    PendingOpenSlot pending_open = std::make_shared<korvel_base::PoisonMutex<std::optional<std::filesystem::path>>>();
    // The export job; none until the host installs it.
    std::unique_ptr<Pickers> pickers;
    // Opens a shipped document (0 the licence agreement, 1 the notices); the information dialog
    // installs it, and until then such a request is dropped.
    std::function<void(std::uint8_t document)> open_shipped_document;
};

}  // namespace host

namespace host::services {

// The desktop's file chooser for the open dialog (zenity on a "tavlix-file-picker" thread).
OpenPickerLauncher open_picker_launcher();
// The desktop's file chooser for the save dialog.
SavePickerLauncher save_picker_launcher();
// Installs both launchers, the export job and the shipped documents' opener in the host.
void install_requests(HostUi& host);
// Lists the documents beside the program for the information dialog and installs their opener
// with `start` as its process start; a failed opening is one "Tavlix: " line on standard error.
void install_shipped_documents(HostUi& host, ::ui::menu::ProcessStart start);

// Opens one document path without an occurrence selector, with the disk tile cache: the path is
// opened unchanged, the status and recent files show it as UTF-8 with each invalid sequence
// replaced by U+FFFD.
void open_path(const std::shared_ptr<platform::disk_cache::DiskCache>& disk_cache,
               korvel_app::application::Application& app, const std::filesystem::path& path);

// Carries out one request on the frame thread.
void perform_request(HostUi& host, korvel_app::application::Application& app, HostRequest request);

// The export destination dialog, only while the pickers are idle and the request was made for
// the open project; otherwise the request is dropped.
void start_export_picker(HostUi& host, korvel_app::application::Application& app, request::ExportDialog request);

// The per-frame poll, in order: the saving service's step, the drawing-cache maintenance, the
// export job, a dropped file, then the open dialog's answer.
void poll_background(HostUi& host, korvel_app::application::Application& app);

}  // namespace host::services
