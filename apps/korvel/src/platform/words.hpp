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
// The agents' command-line client, looked for beside the program.
inline constexpr std::string_view agent_client = "tavlix-cli.exe";
// Why the window's agents switch and --agent-access find no endpoint.
inline constexpr std::string_view agent_control_unavailable = "Agent control needs Linux or macOS";
#else
inline constexpr std::string_view startup_hint =
    "Check the desktop session (DISPLAY or WAYLAND_DISPLAY) and install an OpenGL 3.3-capable GPU driver.";
inline constexpr std::string_view pdf_helper_program = "tavlix-pdf";
inline constexpr std::string_view pdf_library = "libpdfium.so";
inline constexpr std::string_view window_module = "libtavlix-window.so";
inline constexpr std::string_view graphics_backend = "OpenGL";
inline constexpr std::string_view shell_launcher = "xdg-open";
inline constexpr std::string_view agent_client = "tavlix-cli";
// Agents work through the headless session in this build; no window serves them.
inline constexpr std::string_view agent_control_unavailable = "Agent control of this window is unavailable in this build";
#endif

}  // namespace platform::words
