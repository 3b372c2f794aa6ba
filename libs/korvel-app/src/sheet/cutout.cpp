#include "korvel_app/sheet/cutout.hpp"

namespace korvel_app::sheet::cutout {

std::optional<std::string> validate_rect(const SheetImage& image, const Geometry& geometry) {
    if (image.width == 0 || image.height == 0) return std::string("Drawing has no source level");
    const auto [left, top, right, bottom] = geometry.rect;
    if (!(left < right && top < bottom && right <= image.width && bottom <= image.height))
        return "rect must lie within the drawing's " + std::to_string(image.width) + " \u00d7 " +
               std::to_string(image.height) + " source pixels with left < right and top < bottom";
    if (geometry.width < 1 || geometry.width > limits::output_side || geometry.height < 1 ||
        geometry.height > limits::output_side)
        return std::string("size must be 1..4096 on each side");
    const std::uint64_t w = right - left, h = bottom - top;
    if (w * h > limits::source_pixels) return std::string("rect covers more than 64 Mi source pixels; cut out a smaller area");
    if (double(geometry.width) / double(w) > limits::magnification ||
        double(geometry.height) / double(h) > limits::magnification)
        return std::string("size magnifies more than 32 times; cut out a larger area");
    return std::nullopt;
}

std::expected<std::shared_ptr<const Cutout>, failure::Failure> run_cutout(const reader::DocumentSession&, std::uint64_t,
                                                                          const SheetImage&, const Geometry&,
                                                                          const std::optional<Overlay>&,
                                                                          const std::function<bool()>&) {
    return std::unexpected(failure::Failure::from_content_error(
        korvel_content::ContentError(korvel_content::ContentErrorKind::Unsupported, std::string(unavailable_text))));
}

}  // namespace korvel_app::sheet::cutout
