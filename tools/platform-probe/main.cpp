// platform-probe: runs one of the program's platform services as the windowed program would and
// prints what came of it in one line (on failure the failure text on standard error, exit 1).
//
//   platform-probe link TEXT               opens a web link with the desktop's launcher
//   platform-probe pick-open               shows the open dialog; the chosen path or "cancelled"
//   platform-probe pick-save NAME [--png]  shows the save dialog proposing NAME's safe file name;
//                                          "new PATH", "replace PATH" or "cancelled"
//   platform-probe safe-name TEXT          the file-name-safe form of TEXT
//   platform-probe pdf-library             "ready PATH", "missing PATH" or "mismatch PATH BUILD"
//                                          (BUILD "none" when unreadable); exit 1 unless ready
//   platform-probe folder FILE             shows the folder of FILE; waits for the launcher
//   platform-probe decode FILE             decodes FILE as a picture stored in a project:
//                                          "WIDTHxHEIGHT rgb DIGEST" (BLAKE3 of the RGB bytes)

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "korvel_base/blake3.hpp"
#include "korvel_l10n/localization.hpp"
#include "korvel_l10n/messages.hpp"
#include "platform/export_destination.hpp"
#include "platform/export_job.hpp"
#include "platform/open_link.hpp"
#include "platform/pdfium.hpp"
#include "platform/picker.hpp"
#include "korvel_vuve/image/file.hpp"

namespace {

constexpr std::string_view usage_text =
    "usage: platform-probe link TEXT | pick-open | pick-save NAME [--png] | safe-name TEXT | pdf-library |\n"
    "       folder FILE | decode FILE\n";

int usage(std::string_view problem) {
    std::fprintf(stderr, "platform-probe: %.*s\n%.*s", static_cast<int>(problem.size()), problem.data(),
                 static_cast<int>(usage_text.size()), usage_text.data());
    return 2;
}

int fail(std::string_view text) {
    std::fprintf(stderr, "platform-probe: %.*s\n", static_cast<int>(text.size()), text.data());
    return 1;
}

int print(std::string_view text) {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
    return 0;
}

std::string english(std::string_view id) {
    auto formatter = localization::regional_formatter("en-US");
    if (!formatter) return std::string(id);
    auto loaded = localization::Localization::load(*formatter);
    if (!loaded) return std::string(id);
    return localization::UiMessage::resolve(**loaded, localization::UiMessage::text(id));
}

// Waits for the dialog's answer as the host's frame poll would see it.
platform::picker::DialogPoll answer_of(platform::picker::Dialog& dialog) {
    while (true) {
        auto answer = dialog.poll();
        if (!std::holds_alternative<platform::picker::Waiting>(answer)) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int pick_open() {
    auto dialog = platform::picker::spawn_open({english("ui-open-dialog-title"), english("ui-open-dialog-filter")});
    if (!dialog) return fail(dialog.error().fmt());
    auto answer = answer_of(*dialog);
    if (auto* failure = std::get_if<korvel_app::failure::Failure>(&answer)) return fail(failure->fmt());
    if (auto* chosen = std::get_if<platform::picker::Chosen>(&answer)) return print(chosen->path.native());
    return print("cancelled");
}

int pick_save(std::string_view name, bool png) {
    namespace destination = platform::export_destination;
    const std::string proposed = destination::default_file_name(name, "Sheet", png);
    auto dialog = platform::picker::spawn_save(english("ui-export-dialog"), proposed, png);
    if (!dialog) return fail(dialog.error().fmt());
    auto answer = answer_of(*dialog);
    if (auto* failure = std::get_if<korvel_app::failure::Failure>(&answer)) return fail(failure->fmt());
    const auto* chosen = std::get_if<platform::picker::Chosen>(&answer);
    if (!chosen) return print("cancelled");
    auto resolved = destination::resolve(chosen->path, png);
    if (!resolved) return fail(resolved.error().fmt());
    if (auto* fresh = std::get_if<destination::NewFile>(&*resolved)) return print("new " + fresh->path.native());
    return print("replace " + std::get<destination::ExistingFile>(*resolved).path.native());
}

int pdf_library() {
    using State = platform::pdfium::PdfiumLibrary::State;
    const auto& library = platform::pdfium::configured_library();
    switch (library.state) {
    case State::Ready: return print("ready " + library.path.native());
    case State::Missing: print("missing " + library.path.native()); return 1;
    case State::Mismatch:
        print("mismatch " + library.path.native() + " " + (library.found ? std::to_string(*library.found) : "none"));
        return 1;
    }
    return 1;
}

int folder(std::string_view file) {
    platform::export_job::FolderLaunch launch;
    platform::export_job::show_folder_of(launch, std::filesystem::path(file));
    if (launch.failed) return fail("cannot show the folder of " + std::string(file));
    while (launch.process) {
        platform::export_job::poll_folder(launch);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (launch.failed) return fail("showing the folder of " + std::string(file) + " failed");
    return print(std::filesystem::path(file).parent_path().native());
}

int decode(std::string_view file) {
    auto image = korvel_vuve::image::decode_embedded_file(std::filesystem::path(file));
    if (!image) return fail(image.error().diagnostic_text());
    return print(std::to_string(image->width) + "x" + std::to_string(image->height) + " rgb " +
                 korvel_base::blake3::to_hex(korvel_base::blake3::hash(image->pixels)));
}

}  // namespace

int main(int argc, char** argv) {
    // As in the program itself: a closed pipe is an ordinary write failure.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage("a command is needed");
    const std::string_view command = argv[1];
    const int rest = argc - 2;
    if (command == "link" && rest == 1) {
        auto opened = platform::open_link::open(argv[2]);
        if (!opened) return fail(opened.error());
        return print(argv[2]);
    }
    if (command == "pick-open" && rest == 0) return pick_open();
    if (command == "pick-save" && (rest == 1 || (rest == 2 && std::string_view(argv[3]) == "--png")))
        return pick_save(argv[2], rest == 2);
    if (command == "safe-name" && rest == 1) {
        std::string safe;
        platform::export_destination::append_safe_name(argv[2], safe);
        return print(safe);
    }
    if (command == "pdf-library" && rest == 0) return pdf_library();
    if (command == "folder" && rest == 1) return folder(argv[2]);
    if (command == "decode" && rest == 1) return decode(argv[2]);
    return usage("unknown command or wrong arguments: " + std::string(command));
}
