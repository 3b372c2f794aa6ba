/*
 * Reads an image file into memory, up to a fixed budget, and hands the bytes to
 * decode_embedded_image, reporting open and read failures as Io errors that name the path.
 */
#include "korvel_vuve/image/file.hpp"

#include <fcntl.h>

#include <algorithm>

#include "korvel_base/io.hpp"

namespace korvel_vuve::image {

VuveResult<RgbImage> decode_embedded_file(const std::filesystem::path& path) {
    const auto unreadable = [&](const std::string& text) {
        return fail(VuveErrorKind::Io, "cannot read " + path.string() + ": " + text);
    };
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return unreadable(korvel_base::IoError::last_os_error().text());
    // One byte above the larger limit, so an oversized file isn't cut to a length that would pass.
    constexpr std::uint64_t budget = std::max(limits::embedded.max_encoded_bytes, limits::jpeg_encoded_bytes) + 1;
    auto bytes = korvel_base::read_at_most(fd.get(), budget);
    if (!bytes) return unreadable(bytes.error().text());
    return decode_embedded_image(*bytes);
}

}  // namespace korvel_vuve::image
