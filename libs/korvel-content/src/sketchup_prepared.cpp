/*
 * Keeps what was prepared from one SketchUp model in borrowable cells and answers queries from
 * them. One call to store fills all the cells; the readers then borrow what they need for the
 * length of the call. Only model index 0 exists. Until a model is stored, the queries with an
 * error channel report it as missing, while the others return empty or default values. The free
 * functions at the end reach the holder through a lib::Source and treat an absent holder as one
 * with nothing stored.
 */
#include "korvel_content/sketchup_prepared.hpp"

#include "korvel_content/lib.hpp"

namespace korvel_content::sketchup_prepared {

namespace {

std::unexpected<ContentError> missing(std::string_view text) {
    return std::unexpected(ContentError(ContentErrorKind::Missing, std::string(text)));
}

}  // namespace

// The method is const yet replaces every cell, since the cells hand out mutable borrows
// themselves. Each borrow ends with its statement, so the cells change one after another and no
// common borrow spans them.
void SketchupPrepared::store(std::shared_ptr<const PreparedElements> model, SketchupSummary summary,
                             std::vector<PreparedView> views, std::vector<PreparedEnvironment> environments,
                             SectionPlane section, TagRecord tags) const {
    *model_.borrow_mut() = std::move(model);
    *summary_.borrow_mut() = std::move(summary);
    *views_.borrow_mut() = std::move(views);
    *environments_.borrow_mut() = std::move(environments);
    *section_.borrow_mut() = section;
    *tags_.borrow_mut() = std::move(tags);
}

ContentResult<std::vector<ElementKey>> SketchupPrepared::element_identities(std::uint64_t model) const {
    if (model != 0) return missing(texts::one_model);
    const auto prepared = model_.borrow();
    // The borrow yields the cell and the cell holds a pointer, so *prepared is the pointer itself,
    // null until a model is stored.
    if (!*prepared) return missing(texts::activate_first);
    std::vector<ElementKey> out;
    out.reserve((*prepared)->elements.elements.size());
    // Keys leave in the map's own iteration order, the same order elements() uses for the same
    // stored model.
    for (const auto& [key, record] : (*prepared)->elements.elements) out.push_back(key);
    return out;
}

// Facts are appended in a fixed order: tag, definition, placements, material. A nameless record
// with definition "Door", 3 placements, layer "Layer0" and no material is named "Door" and gets an
// empty tag, "Door" and "3".
ElementFacts facts_of(const korvel_skp::ElementRecord& record) {
    ElementFacts facts;
    facts.name = record.name.empty() ? record.definition_name : record.name;
    // The default layer is a fact without a name.
    facts.facts.emplace_back(std::string(texts::tag_fact), record.layer_name == "Layer0" ? std::string() : record.layer_name);
    // The placement count goes out only together with a definition name.
    if (!record.definition_name.empty()) {
        facts.facts.emplace_back(std::string(texts::definition_fact), record.definition_name);
        facts.facts.emplace_back(std::string(texts::placements_fact), std::to_string(record.placements));
    }
    if (record.material_name) facts.facts.emplace_back(std::string(texts::material_fact), *record.material_name);
    facts.groups = record.groups;
    return facts;
}

ContentResult<ElementFacts> SketchupPrepared::element_facts(std::uint64_t model, const ElementKey& element) const {
    if (model != 0) return missing(texts::one_model);
    const auto prepared = model_.borrow();
    if (!*prepared) return missing(texts::not_prepared);
    const auto& elements = (*prepared)->elements.elements;
    const auto found = elements.find(element);
    if (found == elements.end()) return missing(texts::no_element);
    return facts_of(found->second);
}

// The answer falls back in steps: the face's own material, then the element's, then a default
// FaceMaterial. The element must exist even where a face run alone could answer.
ContentResult<FaceMaterial> SketchupPrepared::face_material(std::uint64_t model, const ElementKey& element,
                                                            const FaceQuery& face) const {
    if (model != 0) return missing(texts::one_model);
    const auto prepared = model_.borrow();
    if (!*prepared) return missing(texts::not_prepared);
    const auto& elements = (*prepared)->elements.elements;
    const auto found = elements.find(element);
    if (found == elements.end()) return missing(texts::no_element);

    // The run that holds the triangle: the last one starting at or before it.
    if (const auto runs = (*prepared)->face_runs.find(face.mesh); runs != (*prepared)->face_runs.end()) {
        const korvel_skp::SkpFaceRun* run = nullptr;
        // The loop has no break, so it relies on runs sorted by first_triangle. With runs starting
        // at 0, 10 and 25, triangle 12 passes the first two and ends on the run at 10.
        for (const auto& candidate : runs->second)
            if (candidate.first_triangle <= face.triangle) run = &candidate;
        // run stays null when the list is empty or starts after the triangle; the element's
        // material then decides.
        if (run && run->names) {
            // A run drawn for one side shows that side; one drawn for both shows the side looked at.
            const bool back = run->side == 1 || (run->side == 2 && face.back);
            const auto& name = back ? run->names->second : run->names->first;
            // A side without a name does not borrow the other side's; it falls through to the
            // element.
            if (name) return FaceMaterial{FaceMaterial::Origin::Face, *name};
        }
    }
    if (found->second.material_name) return FaceMaterial{FaceMaterial::Origin::Inherited, *found->second.material_name};
    return FaceMaterial{};
}

std::vector<ModelElement> SketchupPrepared::elements() const {
    std::vector<ModelElement> out;
    const auto prepared = model_.borrow();
    if (!*prepared) return out;
    out.reserve((*prepared)->elements.elements.size());
    for (const auto& [key, record] : (*prepared)->elements.elements)
        out.push_back({key, record.name.empty() ? record.definition_name : record.name});
    return out;
}

SketchupSummary SketchupPrepared::model_summary() const {
    const auto summary = summary_.borrow();
    return *summary ? **summary : SketchupSummary{};
}

TagRecord SketchupPrepared::tags_snapshot() const { return *tags_.borrow(); }

ViewData SketchupPrepared::view_data() const { return ViewData{*views_.borrow(), *environments_.borrow()}; }

SectionPlane SketchupPrepared::section() const { return *section_.borrow(); }

korvel_vuve::metadata::ProjectLocation SketchupPrepared::location() const {
    korvel_vuve::metadata::ProjectLocation place;
    const auto prepared = model_.borrow();
    if (!*prepared || !(*prepared)->geo) return place;
    // This reference points into the stored model, and the borrow above stays open for every read
    // through it.
    const korvel_skp::SkpGeoBlock& geo = *(*prepared)->geo;
    place.coordinates = geo.location;
    place.north_direction = geo.north_angle;
    place.altitude = geo.elevation;
    place.city = geo.city;
    place.utc_offset = geo.utc_offset_minutes;
    place.summer_time = geo.daylight_saving;
    return place;
}

std::vector<ModelElement> elements(const lib::Source& source) {
    const SketchupPrepared* holder = source.sketchup();
    return holder ? holder->elements() : std::vector<ModelElement>{};
}

SketchupSummary summary(const lib::Source& source) {
    const SketchupPrepared* holder = source.sketchup();
    return holder ? holder->model_summary() : SketchupSummary{};
}

}  // namespace korvel_content::sketchup_prepared

namespace korvel_content::resident {

// A name before :: is looked up among namespaces and types only, so sketchup_prepared:: still
// means the namespace inside this function of the same name. The result is never null, and each
// call makes a new object, so comparing pointers does not show whether the tags changed.
std::shared_ptr<const sketchup_prepared::TagRecord> sketchup_prepared(const lib::Source& source) {
    const auto* holder = source.sketchup();
    return std::make_shared<const sketchup_prepared::TagRecord>(holder ? holder->tags_snapshot()
                                                                       : sketchup_prepared::TagRecord{});
}

std::shared_ptr<const sketchup_prepared::ViewData> sketchup_view_data(const lib::Source& source) {
    const auto* holder = source.sketchup();
    return std::make_shared<const sketchup_prepared::ViewData>(holder ? holder->view_data() : sketchup_prepared::ViewData{});
}

// An inactive plane and an absent holder both give nullopt, so a returned plane is always active.
std::optional<sketchup_prepared::SectionPlane> sketchup_section(const lib::Source& source) {
    const auto* holder = source.sketchup();
    if (!holder) return std::nullopt;
    const sketchup_prepared::SectionPlane section = holder->section();
    if (!section.active) return std::nullopt;
    return section;
}

}  // namespace korvel_content::resident
