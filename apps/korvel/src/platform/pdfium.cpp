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
    if (path.empty()) return path;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    auto canonical = std::filesystem::canonical(absolute, error);
    return error ? absolute : canonical;
}

}  // namespace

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
    if (found == required_build) return {PdfiumLibrary::State::Ready, library, std::nullopt};
    return {PdfiumLibrary::State::Mismatch, library, found};
}

PdfiumLibrary find_library(std::optional<std::string_view> variable, const std::filesystem::path& program) {
    const LibraryPaths paths = library_paths(variable, program);
    return read_build(settled(paths.library), settled(paths.version_file));
}

const PdfiumLibrary& configured_library() {
    static const PdfiumLibrary finding = [] {
        const std::string name(library_variable);
        const char* value = std::getenv(name.c_str());
        return find_library(value ? std::optional<std::string_view>(value) : std::nullopt, program_path());
    }();
    return finding;
}

}  // namespace platform::pdfium
