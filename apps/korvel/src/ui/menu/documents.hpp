#pragma once
// The two plain-text documents that may ship in the program's folder ("EULA.txt" and
// "THIRD-PARTY-NOTICES.txt"): finding them and opening one with the desktop's file viewer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/open_link.hpp"

namespace ui::menu {

// 0 the licence agreement, 1 the third-party notices.
using DocumentKind = std::uint8_t;

inline constexpr std::string_view missing_document_text = "This build does not include that document";
inline constexpr std::string_view viewer_program = "xdg-open";

// The document's file name; empty for an unknown kind.
std::string_view document_file_name(DocumentKind kind);
// The document in `folder` when it names an existing file that is not a folder.
std::optional<std::filesystem::path> document_path_in(const std::filesystem::path& folder, DocumentKind kind);
// The same beside the running program (its folder read from /proc/self/exe).
std::optional<std::filesystem::path> document_path(DocumentKind kind);
// The kinds found in `folder`, 0 then 1.
std::vector<DocumentKind> documents_in(const std::filesystem::path& folder);
std::vector<DocumentKind> documents_beside_program();

// How a program is started with its one argument (the link opener's process start by default).
using ProcessStart = std::function<std::expected<void, std::string>(const platform::open_link::Command&)>;
ProcessStart default_process_start();

// Opens the document in `folder` with the viewer, its path the one argument, never through a
// shell; fails with "This build does not include that document" or the start's failure.
std::expected<void, std::string> open_document_in(const std::filesystem::path& folder, DocumentKind kind,
                                                  const ProcessStart& start);
std::expected<void, std::string> open_document(DocumentKind kind, const ProcessStart& start = default_process_start());

}  // namespace ui::menu
