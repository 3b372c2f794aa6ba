#pragma once
// The file dialogs: which local file to open, and where to save an export. Each dialog runs the
// desktop's file chooser (zenity) on a thread of its own, "tavlix-file-picker", and hands its one
// answer back through a channel that the owner polls once per frame without waiting.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_l10n/localization.hpp"
#include "korvel_l10n/messages.hpp"

namespace platform::picker {

inline constexpr std::string_view thread_name = "tavlix-file-picker";
inline constexpr std::string_view program = "zenity";
inline constexpr std::string_view closed_text = "picker closed unexpectedly";

namespace limits {
// The longest answer read from the chooser; a longer one is no path.
inline constexpr std::size_t answer_bytes = 65'536;
}  // namespace limits

// The open dialog the user interface asks the host for; both texts already localised.
struct OpenDialogRequest {
    std::string title;
    std::string filter_label;
    bool operator==(const OpenDialogRequest&) const = default;
};

// What a dialog answers: the chosen path, or nothing when the user closed it without choosing.
using Answer = std::optional<std::filesystem::path>;

// What the owner learns when it looks at a dialog.
struct Waiting {};
struct Cancelled {};
struct Chosen {
    std::filesystem::path path;
};
using DialogPoll = std::variant<Waiting, Cancelled, Chosen, korvel_app::failure::Failure>;

namespace detail {
// The chooser process of a shown dialog, shared with its thread so that the owner can close it.
struct ShownChooser;
}  // namespace detail

// The owner's end of one dialog. Dropping it while the dialog is still shown closes the chooser
// (its process is ended by its own pid), since nobody would read its answer.
class Dialog {
public:
    // A dialog whose answer comes from elsewhere (a scripted picker, another chooser).
    explicit Dialog(korvel_base::Receiver<Answer> answers);
    Dialog(korvel_base::Receiver<Answer> answers, std::shared_ptr<detail::ShownChooser> chooser);
    Dialog(Dialog&&) noexcept;
    Dialog& operator=(Dialog&&) noexcept;
    ~Dialog();

    // Looks at the channel without waiting: Waiting while the dialog is shown; then its answer,
    // or picker.failed with "picker closed unexpectedly" when the dialog ended without one. After
    // anything but Waiting the owner drops the dialog.
    DialogPoll poll();

private:
    void close_chooser();
    korvel_base::Receiver<Answer> answers_;
    std::shared_ptr<detail::ShownChooser> chooser_;
};

// The chooser's arguments for each dialog (after the program's name).
std::vector<std::string> open_dialog_arguments(const OpenDialogRequest& request);
std::vector<std::string> save_dialog_arguments(std::string_view title, std::string_view proposed_name, bool png);

// Thread bodies: run the chooser with the arguments, then send its answer and end. The chooser's
// exit status 0 with a path gives the path, 1 gives nothing (cancelled); anything else sends no
// answer, which the owner sees as a dialog that closed unexpectedly.
void open_dialog_body(const OpenDialogRequest& request, korvel_base::Sender<Answer> answer,
                      std::shared_ptr<detail::ShownChooser> chooser);
void save_dialog_body(const std::string& title, const std::string& proposed_name, bool png,
                      korvel_base::Sender<Answer> answer, std::shared_ptr<detail::ShownChooser> chooser);

// Starts the open dialog (one filter: the label with the extensions vuve, skp and pdf). Fails with
// picker.missing (program "zenity") when the chooser is not on PATH, and with picker.failed and
// the system's text when the thread cannot be started.
std::expected<Dialog, korvel_app::failure::Failure> spawn_open(
    const OpenDialogRequest& request, korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// Starts the save dialog with the title and the proposed name; its one filter is "PDF" (pdf) or,
// with `png`, "PNG" (png). Fails as spawn_open.
std::expected<Dialog, korvel_app::failure::Failure> spawn_save(
    std::string_view title, std::string_view proposed_name, bool png,
    korvel_base::Spawner& spawner = *korvel_base::system_spawner());

// The open-popup marker value that asks for the open dialog; none is 255.
inline constexpr std::uint8_t open_popup_marker = 4;
inline constexpr std::uint8_t no_popup = 255;

// Asks the host for the open dialog: clears a marker holding 4, then, unless suppressed, fills the
// request slot with the localised title and filter label, replacing what it held.
template <class Request>
void open_project_dialog(std::uint8_t& marker, bool suppressed, const localization::Localization& localization,
                         std::optional<Request>& slot) {
    if (marker == open_popup_marker) marker = no_popup;
    if (suppressed) return;
    using localization::UiMessage;
    slot.emplace(OpenDialogRequest{UiMessage::resolve(localization, UiMessage::text("ui-open-dialog-title")),
                                   UiMessage::resolve(localization, UiMessage::text("ui-open-dialog-filter"))});
}

}  // namespace platform::picker
