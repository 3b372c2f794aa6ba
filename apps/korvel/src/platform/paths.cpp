/*
 * Takes names out of paths for display and works out where the program and its companion files
 * lie. The name helpers work on raw bytes and decode only the result; installed_candidates just
 * builds paths and never touches the disk.
 */
#include "platform/paths.hpp"

#include <system_error>
#include <vector>

#include "korvel_base/utf8.hpp"

namespace platform {

std::optional<std::string> source_name(std::string_view path) {
    // Components as the path's reader sees them: repeated separators and "." steps carry no name.
    std::string_view last;
    bool any = false;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t next = path.find('/', at);
        if (next == std::string_view::npos) next = path.size();
        std::string_view part = path.substr(at, next - at);
        if (!part.empty() && part != ".") {
            last = part;
            any = true;
        }
        // When no separator is left, next is the size, so this steps past it and ends the loop.
        // "/a/./b/" leaves "b" in last.
        at = next + 1;
    }
    if (!any || last == "..") return std::nullopt;
    return korvel_base::utf8::decode_lossy(last);
}

std::string display_name(std::string_view path) {
    if (auto name = source_name(path)) return std::move(*name);
    return korvel_base::utf8::decode_lossy(path);
}

std::filesystem::path program_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path;
}

std::array<std::filesystem::path, 2> installed_candidates(const std::filesystem::path& program,
                                                          std::string_view file_name) {
    std::filesystem::path folder = program.parent_path();
    if (folder.empty()) folder = ".";
    // "/usr/bin/x" gives /usr here; a bare "x" has folder ".", whose parent is empty, so "."
    // serves twice.
    std::filesystem::path above = folder.parent_path();
    if (above.empty()) above = folder;
    return {folder / file_name, above / "lib" / "tavlix" / file_name};
}

}  // namespace platform
