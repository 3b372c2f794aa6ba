#pragma once
// Pictures as the content package hands them on: decoding a project preview kept in a cache.

#include <cstdint>
#include <span>

#include "korvel_content/error.hpp"
#include "korvel_vuve/image.hpp"

namespace korvel_content::image {

// A PNG or JPEG picture through the embedded-picture decoder, its failure as a content failure
// with the same message.
ContentResult<korvel_vuve::image::RgbImage> decode_preview_image(std::span<const std::uint8_t> bytes);

}  // namespace korvel_content::image
