// Finding and opening the documents shipped beside the program.
#include "ui/menu/documents.hpp"

#include <system_error>

namespace ui::menu {

namespace {

// Reads the link to the running executable, so the result depends neither on the working directory
// nor on how the program was started. A failed read comes back through the error code as nullopt
// rather than as an exception.
std::optional<std::filesystem::path> program_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

std::string_view document_file_name(DocumentKind kind) {
    switch (kind) {
    case 0: return "EULA.txt";
    case 1: return "THIRD-PARTY-NOTICES.txt";
    default: return {};
    }
}

// An unknown kind has to stop before the join, because appending an empty name would give the
// folder itself. The status call follows symbolic links, so a link to a regular file counts as
// present while a link to a folder does not.
std::optional<std::filesystem::path> document_path_in(const std::filesystem::path& folder, DocumentKind kind) {
    const std::string_view name = document_file_name(kind);
    if (name.empty()) return std::nullopt;
    std::filesystem::path path = folder / name;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> document_path(DocumentKind kind) {
    const auto folder = program_folder();
    if (!folder) return std::nullopt;
    return document_path_in(*folder, kind);
}

std::vector<DocumentKind> documents_in(const std::filesystem::path& folder) {
    std::vector<DocumentKind> out;
    for (DocumentKind kind : {DocumentKind{0}, DocumentKind{1}})
        if (document_path_in(folder, kind)) out.push_back(kind);
    return out;
}

std::vector<DocumentKind> documents_beside_program() {
    const auto folder = program_folder();
    return folder ? documents_in(*folder) : std::vector<DocumentKind>{};
}

ProcessStart default_process_start() {
    return [](const platform::open_link::Command& command) { return platform::open_link::spawn(command); };
}

// The file is looked up again at the moment of opening, so one removed after documents_in listed
// it gives the missing-document text and no viewer is started. An error from `start` reaches the
// caller unchanged.
std::expected<void, std::string> open_document_in(const std::filesystem::path& folder, DocumentKind kind,
                                                  const ProcessStart& start) {
    const auto path = document_path_in(folder, kind);
    if (!path) return std::unexpected(std::string(missing_document_text));
    return start(platform::open_link::Command{std::string(viewer_program), path->string()});
}

std::expected<void, std::string> open_document(DocumentKind kind, const ProcessStart& start) {
    const auto folder = program_folder();
    if (!folder) return std::unexpected(std::string(missing_document_text));
    return open_document_in(*folder, kind, start);
}

}  // namespace ui::menu
