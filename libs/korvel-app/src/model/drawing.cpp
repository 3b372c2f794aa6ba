// Drawings in the model: ranking candidate models, the destination checks, and the plane,
// corners and orbit view of a drawing in the renderer's frame.

#include "korvel_app/model/drawing.hpp"

#include <cmath>
#include <limits>

#include "korvel_base/vecmath.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_vuve/metadata/drawings.hpp"
#include "korvel_vuve/metadata/model_descriptor.hpp"

namespace korvel_app::model::drawing {

namespace {

using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::lib::CatalogItem;
using korvel_content::lib::Source;

// Largest coordinate magnitude that may be narrowed to a renderer float; 1e12 itself passes.
constexpr double renderer_limit = 1e12;
constexpr float two_pi = 6.2831855f;

// Tests the double before it is narrowed, so a value that passes is finite as a float too.
bool valid(double v) { return std::isfinite(v) && std::fabs(v) <= renderer_limit; }

// The overlap of [a0, a1] with [b0, b1]: a NaN bound yields to the other, a NaN span is none.
double overlap(double a0, double a1, double b0, double b1) {
    // For [0, 5] and [3, 9] this is 5 - 3 = 2; for [0, 1] and [3, 9] it is -2, which counts as no
    // overlap.
    const double span = std::fmin(a1, b1) - std::fmax(a0, b0);
    return span > 0 ? span : 0;
}

std::array<float, 3> sub(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float length(const std::array<float, 3>& v) { return korvel_base::vecmath::hypot_length(v); }

// An entry past the end of the catalog, or one without a title, gets the placeholder name, so the
// index needs no check beforehand.
std::string name_of(const Source& document, std::uint64_t entry) {
    const auto& catalog = document.catalog();
    if (entry < catalog.size() && catalog[entry].title) return *catalog[entry].title;
    return std::string(texts::unnamed_model);
}

// The score holds either a number or an error text. A zero overlap is not valid either, so a model
// that misses the drawing can't displace the preferred one.
bool valid_score(const RankedModel& candidate) {
    const auto* score = std::get_if<double>(&candidate.score);
    return score && *score > 0 && std::isfinite(*score);
}

// Step 5 of the ranking: which candidate is chosen.
std::optional<std::size_t> choose(const std::vector<RankedModel>& candidates, bool extent_known,
                                  std::optional<std::uint64_t> preferred) {
    if (candidates.empty()) return std::nullopt;
    std::optional<std::size_t> preferred_at;
    if (preferred) {
        // The first match wins if an entry is listed twice; a preferred entry that isn't among the
        // candidates is ignored.
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i].entry == *preferred) {
                preferred_at = i;
                break;
            }
    }
    // Without an extent the scores mean nothing, so the preferred candidate is taken, or else the
    // first.
    if (!extent_known) return preferred_at ? *preferred_at : 0;
    std::optional<std::size_t> best = preferred_at;
    // The preferred candidate starts as the best even with an invalid score, but then the first
    // valid score replaces it.
    bool best_valid = preferred_at && valid_score(candidates[*preferred_at]);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!valid_score(candidates[i])) continue;
        const double score = std::get<double>(candidates[i].score);
        // The comparison is strict, so a tie keeps the current best. With scores 0, 4, 4 and the
        // third preferred, the third stays; with no preference the second is chosen.
        if (!best_valid || score > std::get<double>(candidates[*best].score)) {
            best = i;
            best_valid = true;
        }
    }
    if (best) return best;
    // Reached when nothing is preferred and no score is valid; the list isn't empty, so index 0
    // exists.
    return 0;
}

}  // namespace

// Binds the reads that the functions below go through to the document and the metadata readers.
// The lambdas capture nothing, so the result depends on no local of this function.
DrawingReads default_drawing_reads() {
    namespace metadata = korvel_vuve::metadata;
    DrawingReads reads;
    reads.sheet_drawings = [](const Source& document, std::uint64_t sheet, const std::function<bool()>& is_cancelled)
        -> korvel_content::ContentResult<std::vector<SheetDrawing>> {
        auto read = document.drawing(sheet, is_cancelled);
        if (!read) return std::unexpected(std::move(read.error()));
        std::vector<SheetDrawing> drawings;
        for (const auto& entry : read->drawings) {
            // The empty error is only a starting value; one of the two branches below replaces it.
            // A drawing whose placement can't be read stays in the list with its error text, so
            // that it doesn't hide the sheet's other drawings.
            SheetDrawing drawing{entry.index, std::unexpected(std::string()), entry.name};
            if (entry.placement)
                drawing.data = SheetDrawingData{entry.placement->floor, entry.placement->geometry, read->item.width,
                                                read->item.height};
            else
                drawing.data = std::unexpected(korvel_content::error_report(entry.placement.error()).display_text());
            drawings.push_back(std::move(drawing));
        }
        return drawings;
    };
    // A model's bounds are the bounding box its own descriptor publishes.
    reads.model_bounds = [](const Source& document, std::uint64_t model) -> korvel_content::ContentResult<Bounds> {
        auto descriptor = document.model_metadata_xml(model);
        if (!descriptor) return std::unexpected(std::move(descriptor.error()));
        const auto& bytes = descriptor->bytes;
        auto box = metadata::read_model_bounding_box(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!box) return std::unexpected(korvel_content::error_report(box.error()));
        const auto& v = box->values;
        // The six values are the minimum corner followed by the maximum corner.
        return Bounds{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
    };
    reads.story_level = [](const Source& document, std::uint64_t model, std::int32_t story) {
        return document.drawing_story(model, story);
    };
    reads.geometry_check = [](const SheetDrawingData& data, std::optional<double> level) -> std::optional<std::string> {
        // A missing level is passed as false and 0, so the flag and not the number tells a level
        // of 0 from none. The placement itself is dropped; only an error text is returned.
        auto placed = metadata::drawing_geometry_read(data.geometry, data.page_width, data.page_height,
                                                      level.has_value(), level.value_or(0));
        if (!placed) return std::move(placed.error());
        return std::nullopt;
    };
    reads.place = [](const SheetDrawingData& data, std::optional<double> level) {
        return metadata::drawing_geometry_read(data.geometry, data.page_width, data.page_height, level.has_value(),
                                               level.value_or(0));
    };
    reads.extent = [](const SheetDrawingData& data) -> std::expected<Bounds, std::string> {
        auto bounds = metadata::drawing_world_bounds(data.geometry, data.page_width, data.page_height);
        if (!bounds) return std::unexpected(korvel_content::error_report(bounds.error()).display_text());
        return Bounds{{bounds->min.x, bounds->min.y, bounds->min.z}, {bounds->max.x, bounds->max.y, bounds->max.z}};
    };
    return reads;
}

// Resolves a sheet and a drawing id to the drawing's data, or to the text of the first check that
// fails. The range check must come first because the later ones index the catalog with the sheet.
std::expected<SheetDrawingData, std::string> find_destination(const Source& document, const DrawingReads& reads,
                                                              std::uint64_t sheet, std::uint64_t drawing,
                                                              const std::function<bool()>& is_cancelled) {
    const auto& catalog = document.catalog();
    if (sheet >= catalog.size()) return std::unexpected(std::string(texts::no_sheet));
    const CatalogItem& item = catalog[sheet];
    if (item.kind != CatalogItem::Kind::Sheet) return std::unexpected(std::string(texts::not_a_sheet));
    // Only a page count above one is refused; an item without page information passes.
    if (item.page && item.page->second > 1) return std::unexpected(std::string(texts::multipage));
    auto drawings = reads.sheet_drawings(document, sheet, is_cancelled);
    if (!drawings) return std::unexpected(drawings.error().display_text());
    for (auto& found : *drawings) {
        // The first drawing with this id decides: if its data is an error, that error is returned
        // and the search doesn't go on.
        if (found.id != drawing) continue;
        if (!found.data) return std::unexpected(std::move(found.data.error()));
        return std::move(*found.data);
    }
    return std::unexpected(std::string(texts::not_found));
}

// An empty result means the destination can be used; otherwise the text says why not. The checks
// run from the sheet to the drawing, then the story level, then the geometry, and stop at the
// first failure.
std::optional<std::string> check_destination(const Source& document, const DrawingReads& reads, std::uint64_t sheet,
                                             std::uint64_t drawing, std::uint64_t model,
                                             const std::function<bool()>& is_cancelled) {
    auto found = find_destination(document, reads, sheet, drawing, is_cancelled);
    if (!found) return std::move(found.error());
    std::optional<double> level;
    // The level comes from the chosen model, so the same drawing can pass for one model and fail
    // for another. A drawing without a story never reads the model here.
    if (found->story) {
        auto read = reads.story_level(document, model, *found->story);
        if (!read) return read.error().display_text();
        level = *read;
    }
    return reads.geometry_check(*found, level);
}

// Scores each candidate by the volume its bounds share with the drawing's extent, then lets
// choose() pick one. A candidate whose bounds can't be read keeps its error text as its score and
// doesn't stop the ranking.
ModelRanking rank_models(const Source& document, const DrawingReads& reads, std::uint64_t sheet,
                         std::uint64_t drawing, const std::vector<std::uint64_t>& candidates,
                         std::optional<std::uint64_t> preferred, const std::function<bool()>& is_cancelled) {
    ModelRanking ranking;
    // Starts from a new ranking, so that a failure never carries candidates that were already
    // scored.
    auto failed = [](std::string text) {
        ModelRanking out;
        out.state = ExtentState::Failed;
        out.text = std::move(text);
        return out;
    };
    auto found = find_destination(document, reads, sheet, drawing, is_cancelled);
    if (!found) return failed(std::move(found.error()));
    if (auto extent = reads.extent(*found)) {
        ranking.extent = *extent;
    } else {
        // An unknown extent isn't a failure: the candidates are still listed, and the choice falls
        // back to the preferred or first one.
        ranking.state = ExtentState::Unknown;
        ranking.text = std::move(extent.error());
    }
    const bool known = ranking.state == ExtentState::Known;
    // Candidates past the limit are neither read nor listed, so a preferred entry out there has no
    // effect.
    const std::size_t n = std::min(candidates.size(), limits::ranked_candidates);
    for (std::size_t i = 0; i < n; ++i) {
        if (is_cancelled && is_cancelled()) return failed(std::string(texts::canceled));
        const std::uint64_t entry = candidates[i];
        // The score stays 0 when the bounds can be read but the extent is unknown.
        RankedModel candidate{name_of(document, entry), 0.0, entry};
        auto bounds = reads.model_bounds(document, entry);
        if (!bounds) {
            candidate.score = bounds.error().display_text();
        } else if (known) {
            const Bounds& e = ranking.extent;
            // Overlaps of 2, 3 and 4 along the axes score 24; a single axis without overlap makes
            // the score 0.
            candidate.score = (overlap(bounds->min[0], bounds->max[0], e.min[0], e.max[0]) *
                               overlap(bounds->min[1], bounds->max[1], e.min[1], e.max[1])) *
                              overlap(bounds->min[2], bounds->max[2], e.min[2], e.max[2]);
        }
        ranking.candidates.push_back(std::move(candidate));
    }
    // Comes after the last read and before the choice, so that a ranking is not returned if the
    // source fails this check.
    if (auto unchanged = document.revalidate(); !unchanged) return failed(unchanged.error().display_text());
    ranking.chosen = choose(ranking.candidates, known, preferred);
    return ranking;
}

std::optional<std::string> check_section_plane(const RendererPlane& plane) {
    for (const float v : plane)
        if (!std::isfinite(v)) return std::string(texts::section_plane);
    // Only the first three values, the normal, are measured; the fourth is the offset and needs
    // only to be finite.
    const double n = std::hypot(std::hypot(double(plane[0]), double(plane[1])), double(plane[2]));
    if (!(n >= 1e-12)) return std::string(texts::section_plane);
    return std::nullopt;
}

// Rewrites a plane n·x + offset = 0 for points taken relative to the centre, with the axes turned
// as (x, y, z) to (x, z, -y). Normal (0, 0, 1), offset -5 and centre (0, 0, 2) give (0, 1, 0, -3):
// the height 5 becomes 3 above the centre.
std::expected<RendererPlane, std::string> plane_in_renderer_frame(const Plane& plane, const Point& centre) {
    const auto& n = plane.normal;
    const double offset = plane.offset + (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2]);
    const std::array<double, 4> out{n[0], n[2], -n[1], offset};
    RendererPlane converted{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!valid(out[i])) return std::unexpected(std::string(scene::renderer_range_text));
        converted[i] = static_cast<float>(out[i]);
    }
    return converted;
}

// Finds an orbit camera that looks at the middle of the placed drawing, or nothing if a value is
// out of range or a direction is too short to use. The corners must run round the outline: 0 to 2
// is taken as the diagonal, 0 to 1 and 0 to 3 as edges.
std::optional<DrawingView> orbit_view_for_placement(const std::array<Point, 4>& corners, const Point& normal,
                                                    const Bounds& bounds, float scale) {
    using korvel_base::vecmath::unit;
    constexpr float shortest = 1e-9f;  // the directions' shortest length, before they are made unit
    // Zero, subnormal, infinite and NaN scales are all refused here, before the corners are
    // divided by the scale.
    if (!std::isnormal(scale) || scale < 0) return std::nullopt;
    const Point c = scene::centre(bounds);
    std::array<std::array<float, 3>, 4> p{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto converted = scene::to_renderer_frame(corners[i], c);
        if (!converted) return std::nullopt;
        for (std::size_t k = 0; k < 3; ++k) p[i][k] = (*converted)[k] / scale;
    }
    std::array<float, 3> target{};
    for (std::size_t k = 0; k < 3; ++k)
        target[k] = 0.25f * p[0][k] + 0.25f * p[1][k] + 0.25f * p[2][k] + 0.25f * p[3][k];
    const float diagonal = length(sub(p[2], p[0]));

    std::array<float, 3> raw{};
    for (std::size_t k = 0; k < 3; ++k) {
        auto v = scene::renderer_coordinate(normal[k]);
        if (!v) return std::nullopt;
        raw[k] = *v;
    }
    // The normal gets the same axis turn as the corners but no centre or scale, since it is a
    // direction.
    const auto n = unit({raw[0], raw[2], -raw[1]}, shortest);
    if (!n) return std::nullopt;

    float yaw = 0, pitch = 0;
    // Within about 2.6 degrees of vertical the normal has hardly any horizontal part to take a
    // heading from, so the edge between corners 0 and 3 supplies it, with a pitch of 45 degrees.
    if (std::fabs((*n)[1]) > 0.999f) {
        auto edge = sub(p[3], p[0]);
        const auto d = unit({-edge[0], 0.0f, -edge[2]}, shortest);
        if (!d) return std::nullopt;
        yaw = std::atan2((*d)[0], (*d)[2]);
        pitch = 0.7853982f;
    } else {
        const auto h = unit({(*n)[0], 0.0f, (*n)[2]}, shortest);
        auto e = unit(sub(p[1], p[0]), shortest);
        if (!h || !e) return std::nullopt;
        // The edge is flattened to the horizontal; one that runs straight up has nothing left and
        // gives no view.
        e = unit({(*e)[0], 0.0f, (*e)[2]}, shortest);
        if (!e) return std::nullopt;
        // Equal weights put the direction midway between normal and edge. With h = (0, 0, 1) and e
        // = (1, 0, 0) it is (0.707, 0, 0.707), and the yaw below is about -2.356, wrapped to
        // 3.927.
        const auto v = unit({0.70710677f * (*h)[0] + 0.70710677f * (*e)[0], 0.0f,
                             0.70710677f * (*h)[2] + 0.70710677f * (*e)[2]}, shortest);
        if (!v) return std::nullopt;
        yaw = std::atan2(-(*v)[0], -(*v)[2]);
        pitch = 0.2f;
    }
    yaw = std::fmod(yaw, two_pi);
    // The second fmod matters for a tiny negative yaw: adding two_pi can round to two_pi itself,
    // which must become 0.
    if (yaw < 0) yaw = std::fmod(yaw + two_pi, two_pi);
    const auto orbit = camera::validate_orbit_view(yaw, pitch, target, 1.0f);
    if (!orbit) return std::nullopt;
    // Comes to 0.85 of the diagonal: a diagonal of 10 gives 8.5.
    float distance = ((diagonal * 0.5f) * 0.85f) * 2.0f;
    // Must precede the clamp, which would turn infinity into 100 and NaN into 0.01.
    if (!std::isfinite(distance)) return std::nullopt;
    distance = std::fmin(std::fmax(distance, 0.01f), 100.0f);
    return DrawingView{distance, *orbit};
}

// Uses the scene's own bounds and scale, so the view lands in the same frame as its meshes.
std::optional<DrawingView> view_for_drawing(const scene::Scene& scene, std::uint64_t index) {
    if (index >= scene.drawings.size()) return std::nullopt;
    const PlaceableDrawing& drawing = scene.drawings[index];
    if (!drawing.available) return std::nullopt;
    return orbit_view_for_placement(drawing.view, drawing.plane.normal, scene.bounds, scene.scale);
}

std::string overlay_helper(const PlaceableDrawing& drawing, std::string_view failure_text) {
    return drawing.label + ": " + std::string(failure_text);
}

}  // namespace korvel_app::model::drawing
