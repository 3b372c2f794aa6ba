/*
 * Decides whether PDF work can run: a library file of the required build must be found, and a
 * helper program beside or near the running program. find_library and find_helper do the searching
 * from explicit inputs, while configured_library and installed_helper run them once for this
 * process and keep the answer. discovery turns the two findings into a command, and status reports
 * the same findings as a JSON object, so the two agree on whether PDF support is available.
 */
#include "platform/pdfium.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/words.hpp"

namespace platform::pdfium {

namespace {

constexpr std::string_view build_prefix = "BUILD=";

// from_chars takes no plus sign, so one is dropped first. The whole text must be digits that fit
// 32 bits: "+12" gives 12, while "+", "12a" and "-1" give nothing.
std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::filesystem::path program_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path;
}

// The path made absolute against the working folder, and canonical when it names something.
std::filesystem::path settled(const std::filesystem::path& path) {
    // An empty path stays empty, which read_build then reports as Missing.
    if (path.empty()) return path;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    auto canonical = std::filesystem::canonical(absolute, error);
    return error ? absolute : canonical;
}

}  // namespace

// A variable that is set wins even when empty; there is no fallback to the program's folder. The
// version file is looked for beside the library path as given, before links are resolved, so for a
// symlinked library it belongs beside the link, not the target.
LibraryPaths library_paths(std::optional<std::string_view> variable, const std::filesystem::path& program) {
    if (variable) {
        std::filesystem::path library(*variable);
        std::filesystem::path version = library;
        version.replace_filename(version_file_name);
        return {std::move(library), std::move(version)};
    }
    std::filesystem::path folder = program.parent_path();
    if (folder.empty()) folder = ".";
    return {folder / words::pdf_library, folder / version_file_name};
}

// The first line that starts with the prefix decides, even if its number is malformed; later ones
// are not tried. "A=1\nBUILD= 7\n" gives 7.
std::optional<std::uint32_t> version_file_build(std::string_view text) {
    if (!korvel_base::utf8::is_valid(text)) return std::nullopt;
    while (true) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = korvel_base::unicode::trim(line);
        if (line.starts_with(build_prefix))
            return parse_build_number(korvel_base::unicode::trim(line.substr(build_prefix.size())));
        if (feed == std::string_view::npos) return std::nullopt;
        text.remove_prefix(feed + 1);
    }
}

PdfiumLibrary read_build(const std::filesystem::path& library, const std::filesystem::path& version_file) {
    std::error_code error;
    if (library.empty() || !std::filesystem::is_regular_file(library, error))
        return {PdfiumLibrary::State::Missing, library, std::nullopt};
    auto bytes = file_io::read_bounded(version_file, limits::version_file_bytes);
    std::optional<std::uint32_t> found;
    if (bytes) found = version_file_build(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // An empty found never equals the required build, so an unreadable, oversized or malformed
    // version file ends as Mismatch with no number.
    if (found == required_build) return {PdfiumLibrary::State::Ready, library, std::nullopt};
    return {PdfiumLibrary::State::Mismatch, library, found};
}

PdfiumLibrary find_library(std::optional<std::string_view> variable, const std::filesystem::path& program) {
    const LibraryPaths paths = library_paths(variable, program);
    return read_build(settled(paths.library), settled(paths.version_file));
}

// The search runs on the first call, and initialisation of the static is thread-safe. Later
// changes to the environment or the files are not noticed until the program restarts.
const PdfiumLibrary& configured_library() {
    static const PdfiumLibrary finding = [] {
        const std::string name(library_variable);
        const char* value = std::getenv(name.c_str());
        return find_library(value ? std::optional<std::string_view>(value) : std::nullopt, program_path());
    }();
    return finding;
}

std::array<std::filesystem::path, 2> helper_candidates(const std::filesystem::path& program) {
    std::filesystem::path folder = program.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::path above = folder.parent_path();
    if (above.empty()) above = folder;
    return {folder / words::pdf_helper_program, above / "lib" / "tavlix" / words::pdf_helper_program};
}

std::optional<std::filesystem::path> find_helper(const std::filesystem::path& program) {
    for (const auto& candidate : helper_candidates(program)) {
        std::error_code error;
        // Candidates are tried in order, so a helper beside the program wins over one in
        // lib/tavlix.
        if (std::filesystem::is_regular_file(candidate, error)) return settled(candidate);
    }
    return std::nullopt;
}

// Kept for the life of the process like the library finding, which the first call also settles. A
// helper installed later is not picked up.
const std::optional<std::filesystem::path>& installed_helper() {
    static const std::optional<std::filesystem::path> helper = [] {
        (void)configured_library();
        return find_helper(program_path());
    }();
    return helper;
}

// The helper gets the settled library path as its one argument, and the command carries the
// required build along with it.
std::optional<korvel_content::pdf::HelperCommand> command_for(const PdfiumLibrary& library,
                                                              const std::optional<std::filesystem::path>& helper) {
    if (library.state != PdfiumLibrary::State::Ready || !helper) return std::nullopt;
    using korvel_content::pdf::HelperCommand;
    return HelperCommand{HelperCommand::Process{*helper, {library.path.string()}}, required_build};
}

// The "reason" key is present exactly when "available" is false. A missing helper is named as the
// reason only once the library is Ready; library problems come first.
korvel_base::json::Object status_object(const PdfiumLibrary& library, const std::optional<std::filesystem::path>& helper) {
    using korvel_base::json::Value;
    const auto text = [](const std::filesystem::path& path) { return korvel_base::utf8::decode_lossy(path.native()); };
    korvel_base::json::Object status;
    status.insert_or_assign("available", library.state == PdfiumLibrary::State::Ready && helper.has_value());
    status.insert_or_assign("build", std::uint64_t{required_build});
    status.insert_or_assign("path", text(library.path));
    switch (library.state) {
    case PdfiumLibrary::State::Missing: status.insert_or_assign("reason", "missing"); break;
    case PdfiumLibrary::State::Mismatch:
        // Null tells a reader that no build number could be read, as opposed to a wrong one.
        status.insert_or_assign("found", library.found ? Value(std::uint64_t{*library.found}) : Value(nullptr));
        status.insert_or_assign("reason", "mismatch");
        break;
    case PdfiumLibrary::State::Ready:
        if (helper)
            status.insert_or_assign("helper", text(*helper));
        else
            status.insert_or_assign("reason", "helper_missing");
        break;
    }
    return status;
}

std::optional<korvel_content::pdf::HelperCommand> discovery() {
    return command_for(configured_library(), installed_helper());
}

korvel_base::json::Object status() { return status_object(configured_library(), installed_helper()); }

}  // namespace platform::pdfium
