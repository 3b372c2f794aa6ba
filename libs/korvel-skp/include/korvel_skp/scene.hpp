#pragma once
// What the SketchUp reader hands its caller: a self-contained description of what is to be
// drawn (materials, texture files, meshes and their placements, visibility, warnings), and the
// stable 128-bit identifiers its parts carry.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <set>
#include <vector>

#include "korvel_skp/decode/model.hpp"

namespace korvel_skp {

// FNV-1a with 128-bit state over a namespace text, one 0 byte and the key bytes.
struct SkpId {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    auto operator<=>(const SkpId&) const = default;

    // The 16 bytes in a key: the low half first, each half least significant byte first.
    std::array<std::uint8_t, 16> bytes() const;
    static SkpId from_bytes(const std::array<std::uint8_t, 16>& bytes);
};

class SkpIdBuilder {
public:
    explicit SkpIdBuilder(std::string_view name_space);
    SkpIdBuilder& add(std::span<const std::uint8_t> bytes);
    SkpIdBuilder& add(std::string_view text);
    SkpIdBuilder& add(std::uint64_t number);  // 8 bytes, little-endian
    SkpIdBuilder& add(const SkpId& id);
    SkpId id() const;

private:
    unsigned __int128 state_;
};

// Face runs: which faces' triangles a stretch of a mesh holds, for picking. The names of the
// front and back material are shared by every run of a face.
using MaterialNames = std::pair<std::optional<std::string>, std::optional<std::string>>;
struct SkpFaceRun {
    std::shared_ptr<const MaterialNames> names;
    std::uint64_t first_triangle = 0;
    std::uint8_t side = 0;  // 0 front, 1 back, 2 both sides alike
};

struct SkpSubmesh {
    std::uint64_t first_triangle = 0;
    std::uint64_t triangle_count = 0;
    std::uint64_t material = 0;
};

using Vec3 = std::array<double, 3>;

struct SkpSceneMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // one per position, or empty
    std::vector<std::array<float, 2>> uvs;  // one per position, or empty
    std::vector<SkpSubmesh> submeshes;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    SkpId definition_id;
    SkpId source_definition_id;
    SkpId mesh_id;
};

// Three rows of four: (m00, m01, m02, t0, m10, m11, m12, t1, m20, m21, m22, t2).
using Transform = std::array<double, 12>;
inline constexpr Transform identity_transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

struct SkpScenePlacement {
    std::uint64_t mesh = 0;
    SkpId element;
    Transform transform = identity_transform;
    std::uint32_t group = 0;
    bool mirrored = false;
};

struct SkpSceneMaterial {
    SkpId id;
    std::array<float, 4> color{1, 1, 1, 1};
    std::optional<float> roughness;
    std::optional<float> metalness;
    std::optional<float> third;
    bool double_sided = false;
    std::optional<std::uint64_t> texture;  // left for the caller
    bool flag = true;
};

struct SkpSceneTexture {
    std::vector<std::uint8_t> bytes;
    SkpId id;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::array<std::uint8_t, 3>> colour_shift;
    bool jpeg = false;
};

struct SkpBounds {
    Vec3 min{0, 0, 0};
    Vec3 max{0, 0, 0};
};

// A layer of the scene's layer list: its name and whether it starts hidden.
struct SkpLayerEntry {
    std::string name;
    bool flag = false;
};

struct SkpVisibilityGroup {
    std::vector<std::uint64_t> layers;  // sorted, distinct, never "Layer0"
    std::vector<std::pair<std::uint8_t, std::uint64_t>> hidden;  // (kind, persistent id), root first
};

namespace limits {
inline constexpr std::size_t warnings = 32;
}  // namespace limits

// The entities one saved scene hides: its hidden layers (layer numbers of the file) and the
// shared sets of hidden geometry and hidden instances, when the scene remembers them.
using HiddenSet = std::shared_ptr<const std::set<std::uint64_t>>;
struct SkpSceneVisibility {
    std::string name;
    std::vector<std::uint64_t> hidden_layers;
    HiddenSet hidden_geometry;
    HiddenSet hidden_objects;
    // The hidden layers the file names, as positions in the layer list (ascending).
    std::vector<std::uint64_t> hidden_layer_positions;
};

struct SkpVisibility {
    std::vector<SkpLayerEntry> layers;
    std::vector<SkpSceneVisibility> scenes;
    std::vector<SkpVisibilityGroup> groups;  // group 0 is the empty group
    // Every hidden instance or face group met on the way down, by its kind (0 faces, 1 instances).
    std::array<std::shared_ptr<const std::set<std::uint64_t>>, 2> hidden;
};

// Where the model stands on the earth, its north and its time zone.
struct SkpGeoBlock {
    std::pair<double, double> location{40.017, -105.283};  // latitude, longitude in degrees
    double north_angle = 90;
    std::optional<double> elevation;  // not read from files
    std::vector<std::uint8_t> extra;   // not read from files
    std::optional<std::string> city;
    std::optional<std::int32_t> utc_offset_minutes;
    std::optional<std::int32_t> spare_a;  // not read from files
    std::optional<std::int32_t> spare_b;  // not read from files
    std::optional<bool> daylight_saving;
};

// The camera of a saved view, in metres.
struct ViewCamera {
    std::optional<double> field_of_view;  // diagonal, radians, for a 16:9 frame
    Vec3 position{};
    Vec3 direction{};
};

// An element of the model (the model itself, or a placed component or group) as queries show it.
struct AttributeGroup {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // keys in byte order
};
struct ElementRecord {
    std::string name;
    std::string definition_name;
    std::string layer_name;
    std::optional<std::string> material_name;
    std::vector<AttributeGroup> groups;
    std::uint64_t placements = 0;  // how many elements share its definition, at least 1
};
// Element ids in byte order (a guid id holds the guid's bytes in text order).
using ElementKey = std::array<std::uint8_t, 16>;
struct SkpElements {
    std::map<ElementKey, ElementRecord> elements;
    bool attributes_truncated = false;
};

// An environment of the model: its picture, whether it is the model's default (usage bit 1) and
// whether a saved view names it (bit 2), and the settings its description gives (whether it
// shows as the skybox and lights the model, its rotation and both gains), when it gives them all.
struct SkpSceneEnvironment {
    std::string name;
    std::optional<decode::SharedBytes> image;
    std::int64_t identifier = 0;
    std::uint8_t usage = 0;
    std::optional<decode::EnvironmentSettings> settings;
};

// A saved view ("scene" in the editor) as the file keeps it: camera in inches, field of view in
// degrees, and the environment it names.
struct SkpSavedView {
    std::string name;
    std::optional<decode::Point3> eye, target, up;
    double field_of_view = 35.0;
    bool parallel = false;
    bool selected = false;
    decode::SceneEnvironment environment;
};

// A section plane of the root (no definition) or of a component definition: a x + b y + c z + d
// = 0 in inches.
struct SkpScenePlane {
    std::optional<std::uint64_t> definition;
    std::array<double, 4> plane{};
    bool active = false;
};

struct SkpScene {
    std::vector<SkpSceneMaterial> materials;
    std::vector<std::optional<std::uint64_t>> material_textures;
    std::vector<SkpSceneTexture> textures;
    std::vector<SkpSceneMesh> meshes;
    std::vector<SkpScenePlacement> placements;
    SkpBounds bounds;
    SkpVisibility visibility;
    SkpElements elements;
    std::map<SkpId, std::vector<SkpFaceRun>> face_runs;
    std::optional<ViewCamera> camera;
    std::optional<std::string> camera_note;
    SkpGeoBlock geo;
    std::array<std::uint8_t, 10> decoded_settings{};
    std::vector<std::string> warnings;
    std::vector<SkpSceneEnvironment> environments;
    std::vector<SkpSavedView> saved_views;
    std::vector<SkpScenePlane> planes;
};

}  // namespace korvel_skp
