// The drawing a published scene shows: its picture as a drawing picture, and its placement.
#include <algorithm>

#include "korvel_content/overlay_image.hpp"
#include "korvel_render/model/drawing.hpp"

namespace korvel_render::model::drawing {

namespace {

// Returns the same DrawingImage object for the same source as long as someone still holds it. The
// placement code compares these pointers to decide whether an image must be uploaded, so a new
// object for an unchanged source would cause another upload.
std::shared_ptr<const DrawingImage> picture_of(const std::shared_ptr<const void>& source, OverlayImages& images) {
    std::erase_if(images.known, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
    for (const auto& [known_source, picture] : images.known)
        if (known_source.lock() == source)
            if (auto held = picture.lock()) return held;
    // The overlay's picture is the reader's record of its chosen resolution.
    const auto& overlay = *static_cast<const korvel_content::overlay_image::OverlayImage*>(source.get());
    auto picture = std::make_shared<DrawingImage>();
    picture->pixels = overlay.data;
    picture->content_width = overlay.shape.width;
    picture->content_height = overlay.shape.height;
    picture->texture_width = overlay.shape.padded_width;
    picture->texture_height = overlay.shape.padded_height;
    picture->levels = overlay.shape.mip_count;
    picture->format = overlay.block_format;
    // The list holds weak references to both sides, so it keeps neither the source nor the picture
    // alive; the sweep at the top of this function drops dead entries.
    images.known.emplace_back(source, picture);
    return picture;
}

}  // namespace

// No scene gives an empty result, while a scene without an overlay picture gives a ShownScene with
// no drawing.
std::optional<ShownScene> shown_scene(const std::shared_ptr<const bridge::Scene>& scene, OverlayImages& images) {
    if (!scene) return std::nullopt;
    ShownScene shown{scene, std::nullopt};
    if (scene->overlay && scene->overlay->image) {
        const auto& overlay = *scene->overlay;
        Placement placement;
        // Unpacks twelve consecutive numbers, three per corner: the last coordinate of corner 2
        // comes from index 2 * 3 + 2 = 8.
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t k = 0; k < 3; ++k) placement.corners[c][k] = overlay.corners[c * 3 + k];
        placement.normal = {overlay.plane[0], overlay.plane[1], overlay.plane[2]};
        placement.offset = overlay.plane[3];
        shown.drawing = RequestedDrawing{picture_of(overlay.image, images), placement};
    }
    return shown;
}

}  // namespace korvel_render::model::drawing
