#pragma once
// Finding the command-line programs that tests check written files with (qpdf, pdfinfo,
// pdftocairo, pdftoppm).

#include <filesystem>
#include <string_view>

namespace korvel_testkit {

// The program's path in a folder of PATH (/usr/bin without PATH); empty after a test failure
// saying that it is not installed.
std::filesystem::path program_on_path(std::string_view name);

}  // namespace korvel_testkit
