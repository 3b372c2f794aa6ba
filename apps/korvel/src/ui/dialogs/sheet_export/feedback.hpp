#pragma once
// The export dialog after the user started an export: the phase it shows, read from the export
// job's status through one mapping, and the small feedback body of each phase (the question
// before a file is replaced, the progress with Cancel, the saved file with Show in Folder, the
// failure with its details).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "korvel_app/failure.hpp"
#include "korvel_ui/dialog.hpp"
#include "korvel_ui/tk.hpp"
#include "platform/export_job.hpp"

namespace ui::sheet_export {

namespace phase {
struct Choosing {
    bool operator==(const Choosing&) const = default;
};
// The save dialog is showing.
struct Picking {
    bool operator==(const Picking&) const = default;
};
struct ConfirmReplacement {
    std::string path;  // shown as text, invalid sequences replaced
    bool operator==(const ConfirmReplacement&) const = default;
};
struct Writing {
    std::uint32_t done = 0, total = 0;
    bool counted = false;  // a set: "done of total sheets"
    bool cancelling = false;
    bool operator==(const Writing&) const = default;
};
struct Saved {
    std::filesystem::path path;
    bool operator==(const Saved&) const = default;
};
struct Failed {
    korvel_app::failure::Failure failure;
    bool operator==(const Failed&) const = default;
};
}  // namespace phase

using ExportPhase =
    std::variant<phase::Choosing, phase::Picking, phase::ConfirmReplacement, phase::Writing, phase::Saved, phase::Failed>;

// The phase of the export job: idle is Choosing, a save dialog open is Picking, a destination
// waiting for confirmation is ConfirmReplacement, a running worker is Writing, a finished one is
// Saved and a failure is Failed.
ExportPhase phase_of(const platform::export_job::ExportStatus& status);

// The footer results of the export dialog.
namespace result {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t close = 1;
inline constexpr std::uint8_t back = 2;  // back to choosing, or cancel the running export
inline constexpr std::uint8_t export_ = 3;
inline constexpr std::uint8_t replace = 4;
inline constexpr std::uint8_t show_folder = 5;
}  // namespace result

// The progress bar's fill of a Writing phase, min(done, total) ÷ total; none (a spinner) when
// the total is 0.
std::optional<float> progress_fraction(const phase::Writing& writing);

// A small turning arc while something is under way (24 points; repaints every 33 ms).
void spinner(tk::Ui& ui);

// The feedback body of the phase with its footer; returns the footer's result. Choosing and
// Picking draw nothing.
std::uint8_t feedback(DialogBody& body, const ExportPhase& phase, bool folder_failed);

}  // namespace ui::sheet_export
