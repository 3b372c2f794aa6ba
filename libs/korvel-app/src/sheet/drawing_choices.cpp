/*
 * Lists the drawings on a document's sheets as choices for placing in a model. drawing_choices
 * walks the catalog in order, reads each sheet's drawings through the supplied DrawingReads
 * functions and passes each one to choice_of. That either fills in the placement, view and plane
 * or marks the choice unavailable with a reason, so a failed drawing stays in the list.
 * Cancellation and the count limits end the walk early, and the choices gathered so far are
 * returned.
 */
#include "korvel_app/sheet/drawing_choices.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::sheet {

namespace {

using korvel_content::lib::CatalogItem;
using model::drawing::PlaceableDrawing;
using model::drawing::SheetDrawing;

// A sheet item without a page passes, as does one whose second page value is 0 or 1.
bool is_drawing_sheet(const CatalogItem& item) {
    return item.kind == CatalogItem::Kind::Sheet && !(item.page && item.page->second > 1);
}

model::Point point_of(const korvel_vuve::metadata::Vec3& v) { return {v.x, v.y, v.z}; }

PlaceableDrawing unavailable(PlaceableDrawing choice, std::string reason) {
    choice.available = false;
    choice.reason = std::move(reason);
    return choice;
}

// Step 5: one drawing read for the model and labelled with its sheet.
PlaceableDrawing choice_of(const korvel_content::lib::Source& document, const model::drawing::DrawingReads& reads,
                           std::uint64_t model, std::uint64_t sheet, const std::string& sheet_label,
                           const SheetDrawing& drawing) {
    // Label, sheet and drawing are set before anything can fail, because each early exit returns
    // them along with its reason.
    PlaceableDrawing choice;
    choice.label = sheet_label + " / " + drawing.name;
    choice.sheet = sheet;
    choice.drawing = drawing.id;
    if (!drawing.data) return unavailable(std::move(choice), drawing.data.error());
    // Stays empty for a drawing without a story; the check and the placement below both receive it
    // in that state.
    std::optional<double> level;
    if (drawing.data->story) {
        auto read = reads.story_level(document, model, *drawing.data->story);
        if (!read) return unavailable(std::move(choice), read.error().display_text());
        level = *read;
    }
    // The check is optional, and when present it can refuse a drawing before the placement is
    // computed.
    if (reads.geometry_check)
        if (auto refused = reads.geometry_check(*drawing.data, level)) return unavailable(std::move(choice), *refused);
    auto placed = reads.place(*drawing.data, level);
    if (!placed) return unavailable(std::move(choice), std::move(placed.error()));
    // Corners are paired by index, so placement[i] and view[i] must describe the same corner.
    for (std::size_t i = 0; i < 4; ++i) {
        choice.placement[i] = point_of(placed->page_corners[i]);
        choice.view[i] = point_of(placed->frame_corners[i]);
    }
    choice.plane = model::Plane{point_of(placed->normal), placed->offset};
    return choice;
}

}  // namespace

std::vector<PlaceableDrawing> drawing_choices(const korvel_content::lib::Source& document,
                                              const model::drawing::DrawingReads& reads, std::uint64_t model,
                                              const std::function<bool()>& is_cancelled) {
    std::vector<PlaceableDrawing> choices;
    std::uint64_t counted = 0;
    const auto& catalog = document.catalog();
    for (std::uint64_t entry = 0; entry < catalog.size(); ++entry) {
        if ((is_cancelled && is_cancelled()) || choices.size() >= drawing_choice_limits::choices) break;
        const CatalogItem& item = catalog[entry];
        if (!is_drawing_sheet(item)) continue;
        // A sheet without readable drawings (or a document without published drawings at all)
        // simply offers none.
        auto drawings = reads.sheet_drawings(document, entry, is_cancelled);
        if (!drawings) continue;
        // Since counted never exceeds the limit, the subtraction cannot wrap. With a limit of 10
        // and 7 counted, a sheet of 3 is taken, while a sheet of 4 ends the whole walk instead of
        // being cut short.
        if (drawings->size() > drawing_choice_limits::drawings - counted) break;
        counted += drawings->size();
        // An empty title names nothing either.
        const std::string sheet_label =
            item.title && !item.title->empty() ? *item.title : std::string(untitled_sheet);
        for (const SheetDrawing& drawing : *drawings) {
            // This leaves only the inner loop; the same test at the top of the outer loop then
            // stops the walk.
            if (choices.size() >= drawing_choice_limits::choices) break;
            choices.push_back(choice_of(document, reads, model, entry, sheet_label, drawing));
        }
    }
    return choices;
}

}  // namespace korvel_app::sheet
