#pragma once
// What the export dialog keeps for the whole run (its draft while open, the choices remembered
// for a document, the sheet facts and preview caches, the label fonts) and what the shell lends it
// each frame (the application, the export job, the request slot it leaves its requests in).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/requests.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/reader/export/measurements.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/dialogs/sheet_export/draft.hpp"
#include "ui/sheet/sheet_preview_tile.hpp"
#include "ui/shell/sheet_metadata_worker.hpp"

namespace localization {
struct LocalizationState;
}

namespace ui::sheet_export {

// A choice remembered for one document: it counts only while that document is open.
struct Remembered {
    bool value = false;
    std::uint64_t generation = 0;
    bool operator==(const Remembered&) const = default;
};
inline bool remembered_on(const std::optional<Remembered>& choice, std::uint64_t generation) {
    return choice && choice->generation == generation && choice->value;
}

// The sheet facts' source: the reader's export targets, and the pixel size each answered sheet
// has, also when it has no usable page (a PNG of it can still be written).
class FactsTargets : public shell::ExportTargets {
public:
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels(shell::SheetKey sheet) const {
        std::lock_guard lock(pixels_->mutex);
        auto it = pixels_->sizes.find(sheet);
        if (it == pixels_->sizes.end()) return std::nullopt;
        return it->second;
    }

protected:
    struct PixelTable {
        mutable std::mutex mutex;
        std::map<shell::SheetKey, std::pair<std::uint32_t, std::uint32_t>> sizes;
        void store(shell::SheetKey sheet, std::pair<std::uint32_t, std::uint32_t> size) {
            std::lock_guard lock(mutex);
            sizes[sheet] = size;
        }
    };
    std::shared_ptr<PixelTable> pixels_ = std::make_shared<PixelTable>();
};

// The facts over the program's project reader; none when the application reads through
// anything else.
std::shared_ptr<FactsTargets> project_facts_targets(const korvel_app::application::Application& app);

// The measurement overlay of the preview and what it was made for.
struct OverlayKey {
    std::uint64_t preview = 0;
    std::vector<std::uint64_t> sheets;  // the sheets to export that have measurements
    std::uint64_t width = 0, height = 0;
    bool operator==(const OverlayKey&) const = default;
};
struct PreviewOverlay {
    std::optional<OverlayKey> key;
    tk::TextureHandle texture;
};

struct SheetExportDialog {
    std::optional<ExportDraft> draft;  // present exactly while the dialog is open
    std::optional<Remembered> include_measurements;
    std::optional<Remembered> links_off;
    shell::SheetMetadataCache facts;
    PreviewOverlay overlay;
    std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings> label_font;
    // How requests and facts are made; the program's reader unless a test scripts them.
    draft::RequestBuilder build_request = draft::project_request_builder();
    std::shared_ptr<FactsTargets> targets;  // none: the project reader's
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
};

// What the shell lends the dialog for one frame.
struct DialogEnv {
    korvel_app::application::Application& app;
    host::Pickers* job = nullptr;  // none: no export can start
    std::optional<host::HostRequest>& requests;
    const localization::LocalizationState* localization = nullptr;
    ThumbnailView* thumbnails = nullptr;
    std::uint8_t* open_dialog = nullptr;  // the shell's open-dialog byte, cleared when the dialog closes
};

}  // namespace ui::sheet_export
