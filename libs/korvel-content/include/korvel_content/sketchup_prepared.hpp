#pragma once
// What an open SketchUp document keeps of its prepared model, for the questions asked after the
// model was activated: the element index with the face runs (element facts, face materials),
// the reader's summary, the saved views with their environments, the active section plane and
// the tags. Each part sits in a single-threaded borrow cell; the document that owns the holder
// is used by one thread at a time.
//
// A preparation stores its parts only when the whole preparation succeeded, so that a model that
// did not open answers no element questions and holds no memory outside the ledger.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvel_base/borrow_cell.hpp"
#include "korvel_content/error.hpp"
#include "korvel_skp/scene.hpp"
#include "korvel_vuve/metadata/project_info.hpp"

namespace korvel_content::lib {
class Source;
}  // namespace korvel_content::lib

namespace korvel_content::sketchup_prepared {

namespace texts {
inline constexpr std::string_view one_model = "SketchUp files have one model";
inline constexpr std::string_view not_prepared = "SketchUp model has not been prepared";
inline constexpr std::string_view activate_first = "SketchUp model has not been prepared; activate it first";
inline constexpr std::string_view no_element = "No SketchUp element with this identity";
// The names of an element's facts, in the order they are given.
inline constexpr std::string_view tag_fact = "Tag";
inline constexpr std::string_view definition_fact = "Definition";
inline constexpr std::string_view placements_fact = "Placements";
inline constexpr std::string_view material_fact = "Material";
}  // namespace texts

using ElementKey = korvel_skp::ElementKey;

// What element queries read: the reader's element index and the face runs of every mesh, with
// the model's place (the reader's default one when the file names none, as older files never do).
struct PreparedElements {
    korvel_skp::SkpElements elements;
    std::map<korvel_skp::SkpId, std::vector<korvel_skp::SkpFaceRun>> face_runs;
    std::optional<korvel_skp::SkpGeoBlock> geo;
};

// The reader's summary of the model: its lists and counts.
struct SketchupSummary {
    std::string version;
    std::vector<std::string> layers;
    std::vector<std::string> views;
    std::vector<std::string> environments;
    std::uint64_t elements = 0;
    std::uint64_t meshes = 0;
    std::uint64_t placements = 0;
    std::uint64_t triangles = 0;
    std::uint64_t materials = 0;
    std::uint64_t textures = 0;
    bool operator==(const SketchupSummary&) const = default;
};

// An environment decoded for display: its RGBE texels (red bits 0-7, green 8-15, blue 16-23,
// exponent 24-31, row by row from the top) and the reader's usage bits (1 the model's default,
// 2 named by a saved view).
struct PreparedEnvironment {
    std::string name;
    std::shared_ptr<const std::vector<std::uint32_t>> texels;
    std::uint64_t value_count = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t usage = 0;
    // The file's own settings of the environment, when its description gives all of them.
    std::optional<korvel_skp::decode::EnvironmentSettings> settings;
};

// A saved view with its environment given as an index into the prepared environments (none when
// it names none or one that was not shown).
struct PreparedView {
    std::string name;
    std::optional<std::array<double, 3>> eye, target, up;  // inches, as the file keeps them
    double field_of_view = 35.0;                            // degrees
    bool parallel = false;
    bool selected = false;
    std::optional<std::size_t> environment;
    bool operator==(const PreparedView&) const = default;
};

// The active section plane: a unit normal and the distance in metres (n · p + d = 0).
struct SectionPlane {
    bool active = false;
    std::array<double, 3> normal{0, 0, 0};
    double distance = 0;
    bool operator==(const SectionPlane&) const = default;
};

// The model's tags. Layers are recorded only when the model has one other than "Layer0"; the
// scene tables travel with the record in both cases.
struct TagRecord {
    bool has_layer0 = false;
    std::size_t layer0_index = 0;
    std::vector<std::string> names;
    std::vector<std::size_t> flagged;  // indices of the layers whose flag is set
    std::vector<korvel_skp::SkpSceneVisibility> scenes;
    std::array<std::shared_ptr<const std::set<std::uint64_t>>, 2> hidden;
    // The visibility groups of the placements (group 0 is the empty group) and the group of each
    // element's first placement: what hides an element, by its layers and its hidden parents.
    std::vector<korvel_skp::SkpVisibilityGroup> groups;
    std::map<ElementKey, std::uint32_t> element_groups;
};

// What the content layer hands the scene beside the resident model: the tags, and the saved
// views with the environments they refer to.
struct ViewData {
    std::vector<PreparedView> views;
    std::vector<PreparedEnvironment> environments;
};

// An element as the element panel shows it: its name, its facts (name and value, in order) and
// a copy of its attribute dictionaries.
struct ElementFacts {
    std::string name;
    std::vector<std::pair<std::string, std::string>> facts;
    std::vector<korvel_skp::AttributeGroup> groups;
    bool operator==(const ElementFacts&) const = default;
};

// A picked face: the mesh, the triangle of that mesh and the side looked at.
struct FaceQuery {
    korvel_skp::SkpId mesh;
    std::uint64_t triangle = 0;
    bool back = false;
};

// The material fact of a picked face side: its own material, the element's material inherited
// from the placement, or the default material.
struct FaceMaterial {
    enum class Origin : std::uint8_t { Face, Inherited, Default };
    Origin origin = Origin::Default;
    std::string name;  // empty for the default
    bool operator==(const FaceMaterial&) const = default;
};

// One element of the prepared model as lists show it.
struct ModelElement {
    ElementKey identity{};
    std::string name;
    bool operator==(const ModelElement&) const = default;
};

// A question about one element: its facts, and the material of a picked face when one is given.
struct SketchupDetailQuery {
    ElementKey element{};
    std::optional<FaceQuery> face;
};
struct SketchupDetail {
    ElementFacts facts;
    std::optional<FaceMaterial> face_material;
    bool operator==(const SketchupDetail&) const = default;
};

class SketchupPrepared {
public:
    SketchupPrepared() = default;
    SketchupPrepared(std::string version, bool packaged) : version_(std::move(version)), packaged_(packaged) {}

    // The version text of the file's header, and whether the file is a ZIP package.
    const std::string& version() const { return version_; }
    bool packaged() const { return packaged_; }
    bool prepared() const { return static_cast<bool>(*model_.borrow()); }

    // Replaces every part at once; called when a preparation has succeeded.
    void store(std::shared_ptr<const PreparedElements> model, SketchupSummary summary, std::vector<PreparedView> views,
               std::vector<PreparedEnvironment> environments, SectionPlane section, TagRecord tags) const;

    // Every element identity of the prepared model, in byte order.
    ContentResult<std::vector<ElementKey>> element_identities(std::uint64_t model) const;
    ContentResult<ElementFacts> element_facts(std::uint64_t model, const ElementKey& element) const;
    ContentResult<FaceMaterial> face_material(std::uint64_t model, const ElementKey& element, const FaceQuery& face) const;
    // The elements with their names; empty before preparation.
    std::vector<ModelElement> elements() const;
    // An empty summary before preparation.
    SketchupSummary model_summary() const;
    TagRecord tags_snapshot() const;
    ViewData view_data() const;
    SectionPlane section() const;
    // The model's place: an empty location before preparation or when the file keeps none.
    korvel_vuve::metadata::ProjectLocation location() const;

private:
    std::string version_;
    bool packaged_ = false;
    korvel_base::BorrowCell<std::shared_ptr<const PreparedElements>> model_;
    korvel_base::BorrowCell<std::optional<SketchupSummary>> summary_;
    korvel_base::BorrowCell<std::vector<PreparedView>> views_;
    korvel_base::BorrowCell<std::vector<PreparedEnvironment>> environments_;
    korvel_base::BorrowCell<SectionPlane> section_;
    korvel_base::BorrowCell<TagRecord> tags_;
};

// The facts of one element record, in the order the element panel shows them.
ElementFacts facts_of(const korvel_skp::ElementRecord& record);

// For a SketchUp source, the prepared model's elements and summary; for other kinds an empty
// list and an empty summary.
std::vector<ModelElement> elements(const lib::Source& source);
SketchupSummary summary(const lib::Source& source);

}  // namespace korvel_content::sketchup_prepared

namespace korvel_content::resident {

// What the scene keeps beside a SketchUp model: its tags, and its saved views with their
// environments. Empty records for other kinds.
std::shared_ptr<const sketchup_prepared::TagRecord> sketchup_prepared(const lib::Source& source);
std::shared_ptr<const sketchup_prepared::ViewData> sketchup_view_data(const lib::Source& source);
// The active section plane of a prepared SketchUp model; none for other kinds or without one.
std::optional<sketchup_prepared::SectionPlane> sketchup_section(const lib::Source& source);

}  // namespace korvel_content::resident
