#pragma once
// The few texts that tell the user to act on the platform itself. The Windows wording is kept
// for a Windows build; everything else in the program is the same on both.

#include <string_view>

namespace platform::words {

#ifdef _WIN32
inline constexpr std::string_view startup_hint =
    "Check the Windows desktop session and install a Direct3D 12-capable GPU driver.";
inline constexpr std::string_view pdf_helper_program = "tavlix-pdf.exe";
inline constexpr std::string_view pdf_library = "pdfium.dll";
inline constexpr std::string_view window_module = "tavlix-window.dll";
inline constexpr std::string_view graphics_backend = "Direct3D 12";
// The program that hands a web link, a document or a folder to the desktop, with one argument.
inline constexpr std::string_view shell_launcher = "explorer.exe";
#else
inline constexpr std::string_view startup_hint =
    "Check the desktop session (DISPLAY or WAYLAND_DISPLAY) and install an OpenGL 3.3-capable GPU driver.";
inline constexpr std::string_view pdf_helper_program = "tavlix-pdf";
inline constexpr std::string_view pdf_library = "libpdfium.so";
inline constexpr std::string_view window_module = "libtavlix-window.so";
inline constexpr std::string_view graphics_backend = "OpenGL";
inline constexpr std::string_view shell_launcher = "xdg-open";
#endif

}  // namespace platform::words
