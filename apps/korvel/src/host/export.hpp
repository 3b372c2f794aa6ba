#pragma once
// The host's beginning of a sheet export: the save dialog for an export request. ("export" is a
// C++ keyword, hence the namespace's trailing underscore.)

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export_destination.hpp"
#include "platform/export_job.hpp"
#include "platform/picker.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/reader/export.hpp"

namespace host::export_ {

// The texts the export panel gives with a request: the save dialog's title, the base of the
// proposed file name, and the name used when nothing of the base is left.
struct ExportTexts {
    std::string title;
    std::string base_name;
    std::string fallback_name;
};

// Starts a save dialog: the title, the proposed file name and whether the output is PNG.
using SavePicker = std::function<std::expected<platform::picker::Dialog, korvel_app::failure::Failure>(
    std::string_view title, std::string_view proposed_name, bool png)>;

// The host's save picker: the desktop's file chooser.
inline SavePicker system_save_picker() {
    return [](std::string_view title, std::string_view name, bool png) {
        return platform::picker::spawn_save(title, name, png);
    };
}

// Opens the save dialog for the request, unless the job already has a dialog, a destination
// waiting for confirmation or a worker (the request is then dropped). The proposed name is the
// safe form of the base name (or the fallback) with the output's extension; a dialog that cannot
// be started becomes the job's status.
template <platform::export_job::ExportRequest Request>
void choose_destination(platform::export_job::ExportJob<Request>& job, const Request& request,
                        const ExportTexts& texts, const SavePicker& picker) {
    if (platform::export_job::in_progress(job)) return;
    const bool png = platform::export_job::writes_png(request);
    const std::string name = platform::export_destination::default_file_name(texts.base_name, texts.fallback_name, png);
    auto dialog = picker(texts.title, name, png);
    if (!dialog) {
        job.current = platform::export_job::phase::Failed{std::move(dialog.error())};
        return;
    }
    job.save_dialog.emplace(std::move(*dialog), request);
    job.current = platform::export_job::phase::Choosing{};
}

// The request with the display title of each of its sheets in the current language (for one
// sheet also its name): `title_of` of the sheet's catalog entry, or an empty title for an entry
// outside the catalog.
korvel_app::reader::export_::ExportRequest localize_titles(
    korvel_app::reader::export_::ExportRequest request, const std::vector<korvel_app::reader::CatalogEntry>& catalog,
    const std::function<std::string(const korvel_app::reader::CatalogEntry&)>& title_of);

}  // namespace host::export_
