#pragma once
// A picture file on disk decoded as if it were stored in a project, for developer tools.

#include <filesystem>

#include "korvel_vuve/image.hpp"

namespace korvel_vuve::image {

// The file's bytes through decode_embedded_image. At most one byte more than the embedded limit
// is read, which is enough for that limit's refusal. A file that cannot be read fails with Io,
// "cannot read PATH: " and the system's text.
VuveResult<RgbImage> decode_embedded_file(const std::filesystem::path& path);

}  // namespace korvel_vuve::image
