/*
 * Carries out what the UI asks of the host: choosing and opening documents, exporting sheets, and
 * opening links and shipped documents. perform_request handles one request at once, while
 * poll_background runs regularly and collects the results of choosers and jobs that take longer.
 * Both work on host.requests, which holds the one pending open dialog, the export pickers and the
 * slot for a dropped file. install_requests has to run first, since without its launchers a
 * request for a dialog ends in a PickerMissing failure.
 */
#include "host/requests.hpp"

#include <cstdio>
#include <utility>

#include "host/record.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_base/overloaded.hpp"
#include "platform/open_link.hpp"
#include "runtime/launch/launch.hpp"
#include "sheet_export/request.hpp"

namespace host::services {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

// The identity of the open project, which export requests name.
std::optional<std::uint64_t> open_document(const Application& app) {
    // The revision serves as the identity, so an export request made for one document no longer
    // matches once another revision is open.
    if (!app.reading().document_open()) return std::nullopt;
    return app.reading().document_revision;
}

bool pickers_idle(const HostUi& host) {
    // Pickers that were never installed count as idle, so their absence does not block the open
    // dialog.
    return !host.requests.pickers || !platform::export_job::in_progress(*host.requests.pickers);
}

// Drops the pending open dialog; its chooser leaves the screen, since nobody reads its answer.
void drop_open_dialog(HostUi& host) {
    // The dialog and the shell's flag change together here and in start_open_dialog; resetting
    // only one would leave the shell showing a chooser that is gone, or hiding one that is
    // pending.
    host.requests.open_dialog.reset();
    host.shell.picker_open = false;
}

void start_open_dialog(HostUi& host, Application& app, request::OpenDialog request) {
    // One chooser at a time: a second request is ignored while an open dialog is pending or an
    // export is in progress.
    if (host.requests.open_dialog || !pickers_idle(host)) return;
    // Loading is cancelled before the launch is tried, so it stays cancelled even when the chooser
    // cannot be started.
    app.execute(commands::CancelLoading{});
    std::expected<platform::picker::Dialog, Failure> dialog =
        host.requests.open_launcher
            ? host.requests.open_launcher(platform::picker::OpenDialogRequest{std::move(request.title), std::move(request.filter_label)})
            : std::unexpected(Failure::with_context(UserFailure::PickerMissing, std::string(platform::picker::program)));
    if (!dialog) {
        app.execute(commands::ReportFailure{std::move(dialog.error())});
        return;
    }
    host.requests.open_dialog.emplace(std::move(*dialog));
    host.shell.picker_open = true;
}

// A dropped file's path; a slot poisoned by a failed holder is read all the same.
std::optional<std::filesystem::path> take_pending_open(const PendingOpenSlot& slot) {
    if (!slot) return std::nullopt;
    auto locked = slot->lock();
    // The exchange empties the slot under the lock, so each dropped path is opened once and not
    // again at the next poll.
    if (locked) return std::exchange(locked->get(), std::nullopt);
    return std::exchange(locked.error().guard().get(), std::nullopt);
}

}  // namespace

OpenPickerLauncher open_picker_launcher() {
    return [](const platform::picker::OpenDialogRequest& request) { return platform::picker::spawn_open(request); };
}

SavePickerLauncher save_picker_launcher() { return export_::system_save_picker(); }

void install_requests(HostUi& host) {
    host.requests.open_launcher = open_picker_launcher();
    host.requests.save_launcher = save_picker_launcher();
    // A repeated call renews the launchers but keeps existing pickers, and with them an export
    // that is under way.
    if (!host.requests.pickers) host.requests.pickers = std::make_unique<Pickers>(sheet_export::request_worker(std::nullopt));
    install_shipped_documents(host, ::ui::menu::default_process_start());
}

void install_shipped_documents(HostUi& host, ::ui::menu::ProcessStart start) {
    host.shell.information.documents = ::ui::menu::documents_beside_program();
    // The lambda owns its copy of start, because it is stored in the host and called long after
    // this function has returned.
    host.requests.open_shipped_document = [start = std::move(start)](std::uint8_t document) {
        // The window stays as it is; the failure is not dropped silently.
        if (auto opened = ::ui::menu::open_document(document, start); !opened)
            std::fprintf(stderr, "Tavlix: %s\n", opened.error().c_str());
    };
}

void open_path(const std::shared_ptr<platform::disk_cache::DiskCache>& disk_cache, Application& app,
               const std::filesystem::path& path) {
    runtime::launch::open(app, path.native(), disk_cache, std::nullopt);
}

void perform_request(HostUi& host, Application& app, HostRequest request) {
    // The request was taken by value, so the handlers may move strings and paths out of it.
    std::visit(korvel_base::Overloaded{
                   [&](request::OpenDialog& r) { start_open_dialog(host, app, std::move(r)); },
                   [&](request::OpenPath& r) {
                       // The pending dialog goes first; otherwise its later answer could replace
                       // the document opened here.
                       drop_open_dialog(host);
                       open_path(host.disk_cache, app, r.path);
                   },
                   [&](request::CancelDialog&) { drop_open_dialog(host); },
                   [&](request::ExportDialog& r) { start_export_picker(host, app, std::move(r)); },
                   [&](request::StartExport&) {
                       if (host.requests.pickers) platform::export_job::confirm_replace(*host.requests.pickers, open_document(app));
                   },
                   [&](request::ClosePickers&) {
                       if (host.requests.pickers) platform::export_job::cancel(*host.requests.pickers);
                   },
                   [&](request::OpenFolder&) {
                       if (host.requests.pickers) platform::open_folder(*host.requests.pickers);
                   },
                   [&](request::OpenLink& r) { (void)platform::open_link::open(r.link); },
                   [&](request::OpenDocument& r) {
                       if (host.requests.open_shipped_document) host.requests.open_shipped_document(r.document);
                   },
               },
               request);
}

void start_export_picker(HostUi& host, Application& app, request::ExportDialog request) {
    if (!host.requests.pickers || !pickers_idle(host)) return;
    const auto open = open_document(app);
    // The document may have changed since the export was asked for. A request naming revision 7 is
    // dropped without a message when revision 8 is open, or when nothing is.
    if (!open || *open != request.request.document_id()) return;
    const SavePickerLauncher& launcher = host.requests.save_launcher ? host.requests.save_launcher : export_::SavePicker{};
    if (!launcher) {
        // The failure is placed in the pickers' own phase, unlike a missing open chooser, which is
        // reported through the application.
        host.requests.pickers->current = platform::export_job::phase::Failed{
            Failure::with_context(UserFailure::PickerMissing, std::string(platform::picker::program))};
        return;
    }
    export_::choose_destination(*host.requests.pickers, request.request, request.texts, launcher);
}

void poll_background(HostUi& host, Application& app) {
    if (host.preferences) {
        korvel_app::application::PersistencePort port(app);
        korvel_app::persistence::service::step(*host.preferences, port);
    }
    runtime::launch::poll_cache_maintenance(host.cache_maintenance);
    if (host.requests.pickers) platform::export_job::poll(*host.requests.pickers, open_document(app));
    // A dropped file is handled before the dialog's answer and wins over it: OpenPath drops the
    // pending dialog, so the check below returns and a choice made at the same moment is not read.
    if (auto dropped = take_pending_open(host.requests.pending_open))
        perform_request(host, app, request::OpenPath{std::move(*dropped)});
    if (!host.requests.open_dialog) return;
    // The answer is held as a local value, so its failure or path outlives the dialog, which the
    // handlers below destroy before they use it. While it is still waiting, the dialog stays for
    // the next poll.
    auto answer = host.requests.open_dialog->poll();
    std::visit(korvel_base::Overloaded{
                   [&](platform::picker::Waiting&) {},
                   [&](Failure& failure) {
                       drop_open_dialog(host);
                       app.execute(commands::ReportFailure{std::move(failure)});
                   },
                   [&](platform::picker::Cancelled&) {
                       drop_open_dialog(host);
                       app.execute(commands::CancelLoading{});
                   },
                   [&](platform::picker::Chosen& chosen) {
                       drop_open_dialog(host);
                       open_path(host.disk_cache, app, chosen.path);
                   },
               },
               answer);
}

}  // namespace host::services
