#pragma once
// The decoded SketchUp model: one self-contained record per file, the same for packaged and
// older files. Every text and list is owned; materials and pictures are shared and immutable.
// The geometry builder reads it once and drops it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_skp/attribute.hpp"
#include "korvel_skp/decode/face_loops.hpp"
#include "korvel_skp/decode/id_map.hpp"

namespace korvel_skp::decode {

using Point3 = std::array<double, 3>;
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Values that never move, kept once for a set of records that share them (`Boxed::shared`): the
// faces of a textured definition mostly share a handful of texture frames, which each face
// otherwise kept a copy of in an allocation of its own. A value is compared, byte for byte, with
// the last few kept; one unlike them is kept anew, in blocks that grow from a few values. A copy
// starts empty, as copied records own their values; a move takes the values along, and records
// reading them stay valid.
template <class T>
class SharedValues {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SharedValues() = default;
    SharedValues(const SharedValues&) {}
    SharedValues(SharedValues&&) noexcept = default;
    SharedValues& operator=(const SharedValues&) { return *this; }
    SharedValues& operator=(SharedValues&&) noexcept = default;
    ~SharedValues() = default;

    // The kept value with the bytes of `value`, kept now when none of the last few has them.
    const T* intern(const T& value) {
        for (const T* known : recent_)
            if (known && std::memcmp(known, &value, sizeof(T)) == 0) return known;
        if (left_ == 0) {
            next_block_ = std::min<std::size_t>(next_block_ * 2, largest_block);
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(next_block_));
            next_ = blocks_.back().get();
            left_ = next_block_;
        }
        T* const kept = next_++;
        --left_;
        std::memcpy(kept, &value, sizeof(T));
        std::move_backward(recent_.begin(), recent_.end() - 1, recent_.end());
        recent_[0] = kept;
        return kept;
    }

private:
    static constexpr std::size_t largest_block = 1024;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::array<const T*, 4> recent_{};
    T* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = 4;
};

// An optional value kept apart from its holder: a record that rarely has the value is not made
// larger by it when it has none. Reads like `std::optional`. The value is the holder's own, or
// one kept in a `SharedValues` of the holder's set (`shared`), read there for as long as the set
// lives; a copy owns its value either way.
template <class T>
class Boxed {
    static_assert(alignof(T) >= 2, "the low bit of the value's address tells a shared value");

public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(const T& value) : bits_(owned(value)) {}
    Boxed(const std::optional<T>& value) : bits_(value ? owned(*value) : 0) {}
    Boxed(const Boxed& other) : bits_(other ? owned(*other) : 0) {}
    Boxed(Boxed&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) {
            const std::uintptr_t copy = other ? owned(*other) : 0;
            release();
            bits_ = copy;
        }
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept {
        if (this != &other) {
            release();
            bits_ = std::exchange(other.bits_, 0);
        }
        return *this;
    }
    ~Boxed() { release(); }

    // The value as kept in `store` (once for every holder of the same bytes).
    static Boxed shared(SharedValues<T>& store, const T& value) {
        Boxed out;
        out.bits_ = reinterpret_cast<std::uintptr_t>(store.intern(value)) | shared_bit;
        return out;
    }

    bool has_value() const { return bits_ != 0; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *get(); }
    const T* operator->() const { return get(); }
    std::optional<T> optional() const { return bits_ ? std::optional<T>(*get()) : std::nullopt; }

private:
    static constexpr std::uintptr_t shared_bit = 1;
    static std::uintptr_t owned(const T& value) { return reinterpret_cast<std::uintptr_t>(new T(value)); }
    const T* get() const { return reinterpret_cast<const T*>(bits_ & ~shared_bit); }
    void release() {
        if (bits_ && !(bits_ & shared_bit)) delete reinterpret_cast<T*>(bits_);
        bits_ = 0;
    }
    std::uintptr_t bits_ = 0;
};

// An edge's start and end vertices, either of which the file may leave out; kept without the
// room of two `std::optional`s, since edges are among the most numerous records of a model.
class EdgeEnds {
public:
    EdgeEnds() = default;
    EdgeEnds(std::optional<std::uint64_t> start, std::optional<std::uint64_t> end)
        : start_(start.value_or(0)), end_(end.value_or(0)), has_start_(start.has_value()), has_end_(end.has_value()) {}
    EdgeEnds(const std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>& ends) : EdgeEnds(ends.first, ends.second) {}

    std::optional<std::uint64_t> start() const { return has_start_ ? std::optional(start_) : std::nullopt; }
    std::optional<std::uint64_t> end() const { return has_end_ ? std::optional(end_) : std::nullopt; }
    bool operator==(const EdgeEnds& other) const { return start() == other.start() && end() == other.end(); }

private:
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    bool has_start_ = false;
    bool has_end_ = false;
};

// An optional 64-bit number in nine bytes, aligned to one byte: a record of several keeps them
// side by side with its flags, without the seven bytes of padding each `std::optional` carries.
// Every number keeps its full range. Reads like `std::optional<std::uint64_t>`, by value.
class CompactNumber {
public:
    CompactNumber() = default;
    CompactNumber(std::nullopt_t) {}
    CompactNumber(std::uint64_t value) { set(value); }
    CompactNumber(const std::optional<std::uint64_t>& value) {
        if (value) set(*value);
    }

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    // The number; 0 when there is none (as the bytes are kept cleared).
    std::uint64_t operator*() const {
        std::uint64_t value;
        std::memcpy(&value, bytes_, sizeof value);
        return value;
    }
    std::uint64_t value() const {
        if (!present_) throw std::bad_optional_access();
        return **this;
    }
    std::uint64_t value_or(std::uint64_t fallback) const { return present_ ? **this : fallback; }
    operator std::optional<std::uint64_t>() const { return present_ ? std::optional(**this) : std::nullopt; }

    friend bool operator==(const CompactNumber& a, const CompactNumber& b) { return a.present_ == b.present_ && *a == *b; }
    friend bool operator==(const CompactNumber& a, std::uint64_t b) { return a.present_ && *a == b; }
    friend bool operator==(const CompactNumber& a, const std::optional<std::uint64_t>& b) {
        return b ? a == *b : !a.present_;
    }
    friend bool operator==(const CompactNumber& a, std::nullopt_t) { return !a.present_; }

private:
    void set(std::uint64_t value) {
        std::memcpy(bytes_, &value, sizeof value);
        present_ = true;
    }
    unsigned char bytes_[8]{};
    bool present_ = false;
};
static_assert(sizeof(CompactNumber) == 9 && alignof(CompactNumber) == 1);

// Faces are the most numerous records of a decoded model after edges: the references sit in
// nine bytes each at the end, beside the flags, so that the record is 88 bytes rather than 112.
struct DecodedFace {
    Boxed<std::array<double, 9>> front_texture_frame;
    Boxed<std::array<double, 9>> back_texture_frame;
    FaceLoops loops;
    Point3 normal{0, 0, 1};
    CompactNumber material_ref;
    CompactNumber back_material_ref;
    CompactNumber layer_ref;
    bool front_textured = false;
    bool back_textured = false;
    bool flag2003 = false;
};
static_assert(sizeof(void*) != 8 || sizeof(DecodedFace) == 88, "the record of a face grew");

struct GuideLine {
    std::optional<Point3> start;
    std::optional<Point3> end;
    std::string layer_ref_text;
    Point3 origin{};
    Point3 direction{};
    bool flag2003 = false;
};

struct GuidePoint {
    std::string layer_ref_text;
    Point3 position{};
    bool flag2003 = false;
};

// A text of the older format.
struct LegacyTextRecord {
    std::optional<Point3> first;
    std::optional<Point3> second;
    std::string text;
    bool flag2003 = false;
};

// A linear dimension of the older format.
struct LinearDimension {
    std::optional<Point3> first_end;
    std::optional<Point3> second_end;
    std::optional<Point3> second_axis;
    std::optional<Point3> first_axis;
    std::optional<Point3> offset;
    std::string text;
    double scale = 0;
    bool flag2003 = false;
};

struct InstanceRecord {
    std::optional<std::uint64_t> id;
    std::optional<std::uint64_t> definition_ref;
    std::optional<std::uint64_t> material_ref;
    std::string guid;
    std::string name;
    // Thirteen raw words (doubles as bits) when the file gives a placement, empty otherwise.
    std::vector<std::uint64_t> transform;
    std::string layer_ref_text;
    std::uint64_t offset = 0;
    std::optional<std::map<std::string, std::string>> dynamic_attributes;
    AttributeDictionaries dictionaries;
    bool flag2003 = false;
};

struct PlaneRecord {
    std::optional<std::uint64_t> id;
    std::string text_17502;
    std::string text_17503;
    std::array<double, 4> plane{};
    bool flag2003 = false;
    bool active = false;
};

struct EntitySet {
    std::vector<InstanceRecord> instances;
    std::vector<PlaneRecord> planes;
    std::vector<LegacyTextRecord> texts;
    std::vector<LinearDimension> linear_dimensions;
    std::vector<GuideLine> guide_lines;
    std::vector<GuidePoint> guide_points;
    IdMap<Point3> vertices;
    IdMap<EdgeEnds> edges;
    IdMap<std::uint32_t> edge_flags;
    IdMap<std::uint64_t> edge_curves;
    IdMap<std::uint64_t> edge_layers;
    IdMap<std::array<double, 14>> arc_curves;
    // The blocks of the faces' loops, when the decoder placed them here (see `FaceLoops`).
    LoopStore loop_words;
    // The faces' texture frames, when the decoder kept them here (see `Boxed::shared`).
    SharedValues<std::array<double, 9>> texture_frames;
    IdMap<DecodedFace> faces;

    // Merges every table's late numbers in (see `IdMap`); done once a set is complete.
    void seal() const {
        vertices.seal();
        edges.seal();
        edge_flags.seal();
        edge_curves.seal();
        edge_layers.seal();
        arc_curves.seal();
        faces.seal();
    }
    // Seals every table and gives back their unused room; done once a set is complete.
    void fit() const {
        vertices.fit();
        edges.fit();
        edge_flags.fit();
        edge_curves.fit();
        edge_layers.fit();
        arc_curves.fit();
        faces.fit();
    }
};

struct DefinitionRecord {
    std::string guid;
    std::string name;
    EntitySet entities;
    bool flag_7005 = false;
    bool flag_7006 = false;
    bool is_5507_2 = false;
    bool is_5507_1 = false;
};

struct Texture {
    std::string name;
    std::optional<SharedBytes> image;
    double width = 0;
    double height = 0;
};

struct MaterialRecord {
    std::string name;
    std::optional<Texture> texture;
    // Despite its name, how opaque the material is: 1 opaque, 0 invisible. Both formats store
    // it this way round (packaged files as 1 - "trans", older ones as 1 - their value).
    double transparency = 1.0;
    std::optional<float> roughness;
    std::optional<float> metalness;
    std::optional<float> third;  // no producer sets it
    std::array<std::uint32_t, 4> color{128, 128, 128, 255};
    std::uint32_t texture_mode = 0;
    bool texture_alt_mode = false;
};
using SharedMaterial = std::shared_ptr<const MaterialRecord>;

// A date and time of day in UTC.
struct ShadowTime {
    std::uint16_t year = 1970;
    std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const ShadowTime&) const = default;
};

// No environment setting, a setting without an identifier, or an environment identifier.
struct NoEnvironment {
    bool operator==(const NoEnvironment&) const = default;
};
struct EnvironmentWithoutId {
    bool operator==(const EnvironmentWithoutId&) const = default;
};
using SceneEnvironment = std::variant<NoEnvironment, EnvironmentWithoutId, std::uint64_t>;

struct ScenePage {
    std::optional<Point3> eye, target, up;
    SceneEnvironment environment;
    std::string name;
    std::vector<std::uint64_t> hidden_layers;
    std::vector<std::uint64_t> object_refs;
    std::optional<std::vector<std::uint64_t>> extra_refs;
    double field_of_view = 35.0;
    double camera_value = 0;
    std::optional<ShadowTime> shadow_time;
    bool object_refs_first = false;
    bool object_refs_second = false;
    bool parallel = false;
    bool selected = false;
};

struct StyleImage {
    std::string path;
    std::optional<SharedBytes> bytes;
};

struct StyleRecord {
    std::string name;
    std::string description;
    std::string folder;
    std::vector<StyleImage> images;
    // Items 2002 and 2003 of the style's description: the default front and back face colours
    // (red in the low byte), when the style gives them.
    std::optional<std::int32_t> front_face_colour;
    std::optional<std::int32_t> back_face_colour;
    bool selected = false;
    bool matches_second = false;
    bool selected_and_flagged = false;
};

struct EnvironmentSettings {
    bool ibl_enabled = false;
    bool skybox_enabled = false;
    float rotation_angle = 0;
    float skybox_gain = 0;
    float reflection_gain = 0;
};

struct EnvironmentDescription {
    std::string ibl_file_name;
    std::optional<EnvironmentSettings> settings;
};

struct EnvironmentRecord {
    std::string name;
    std::string folder;
    std::int64_t identifier = 0;
    std::optional<EnvironmentDescription> settings;
    std::optional<SharedBytes> image;
};

struct DimensionRecord {
    std::optional<Point3> first_axis;
    std::optional<Point3> second_axis;
    std::optional<Point3> offset;
    std::string text;
    Point3 start{};
    Point3 end{};
    double scale = 0;
};

struct ModelCamera {
    Point3 eye{};
    Point3 target{};
    Point3 up{0, 0, 1};
    double field_of_view = 35.0;
    double extent = 0;
    bool parallel = false;
};

using Rgb = std::array<std::uint8_t, 3>;

struct DecodedModel {
    std::string version_text = "unknown";
    DefinitionRecord root = root_definition();
    std::map<std::uint64_t, DefinitionRecord> definitions;
    std::map<std::string, SharedMaterial> materials_by_name;
    std::map<std::string, SharedMaterial> materials_by_folder;
    std::map<std::uint64_t, std::string> material_names;
    std::vector<std::string> layer_order;
    std::map<std::uint64_t, std::string> layer_names;
    std::map<std::string, std::uint32_t> layer_colours;
    std::map<std::string, bool> layer_flags;
    std::map<std::string, AttributeDictionaries> layer_dictionaries;
    AttributeDictionaries model_dictionaries;
    std::vector<StyleRecord> styles;
    std::optional<std::pair<Rgb, Rgb>> style_colours;
    std::vector<ScenePage> scenes;
    std::vector<EnvironmentRecord> environments;
    std::optional<std::uint64_t> default_environment;
    std::vector<DimensionRecord> dimensions;
    std::optional<ModelCamera> camera;
    std::optional<ShadowTime> shadow_time;
    std::optional<std::string> meta_text;
    std::vector<std::string> warnings;
    // How an older file's archive was read: the slot base the walk settled on, the bases it
    // tried, and whether the scene pages had to be recovered. Absent for packaged models.
    struct LegacyReading {
        std::uint64_t slot_base = 0;
        std::size_t attempts = 0;
        bool scenes_recovered = false;
    };
    std::optional<LegacyReading> legacy_reading;

    // The root before anything is read: "ROOT", named "ROOT_MODEL", with nothing in it.
    static DefinitionRecord root_definition() {
        DefinitionRecord root;
        root.guid = "ROOT";
        root.name = "ROOT_MODEL";
        return root;
    }
    // "Layer0" in the layer tables when the file did not name it: grey, not flagged.
    void ensure_default_layer() {
        if (!layer_colours.contains("Layer0")) {
            layer_order.emplace_back("Layer0");
            layer_colours.emplace("Layer0", 0x888888);
        }
        layer_flags.try_emplace("Layer0", false);
    }
    // The name of a layer, entered as "Layer0" when the layer has none yet.
    std::string& layer_name(std::uint64_t id) { return layer_names.try_emplace(id, "Layer0").first->second; }
};

}  // namespace korvel_skp::decode
