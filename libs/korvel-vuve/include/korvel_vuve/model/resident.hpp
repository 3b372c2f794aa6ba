#pragma once
// The resident model: one 3D model occurrence in memory, as both model loaders deliver it and as
// scene assembly, normals, sky visibility, the collision tree and the content queries read it.
// It owns everything it holds (nothing refers back into the project's bytes) and is moved to its
// consumer by value.
//
// The loaders sit below the content layer, which owns the memory ledger and texture preparation;
// they reach it through the seams declared here: a memory reservation that hands out leases, a
// texture preparer that turns located texture sources into prepared images, and a progress
// reporter. The content layer implements them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "korvel_texture/texture.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/guid.hpp"
#include "korvel_vuve/metadata/model_descriptor.hpp"

namespace korvel_vuve::model {

// A 16-byte identity of a model's objects, placements, materials, textures and elements,
// compared as unsigned bytes, first byte first, and shown as lowercase 8-4-4-4-12 text of the
// bytes in storage order.
using ModelGuid = Guid;

namespace limits {
// The notes a resident model keeps.
inline constexpr std::size_t model_notes = 32;
}  // namespace limits

// Three rows of three linear coefficients followed by the translation, row-major: from a
// definition's frame to model space.
using Transform = std::array<std::array<double, 4>, 3>;
inline constexpr Transform identity_transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Which material covers a run of a definition's triangles.
struct MaterialRange {
    std::uint64_t first_triangle = 0;
    std::uint64_t triangle_count = 0;
    std::uint64_t material = 0;  // index into the appearance's materials
    bool operator==(const MaterialRange&) const = default;
};

// One shared mesh, in its own frame (SDA) or already in model space (legacy).
struct ModelDefinition {
    std::vector<std::array<double, 3>> positions;
    // One per position, or empty (face normals are generated then); never partly filled.
    std::vector<std::array<double, 3>> normals;
    // One per position, or empty (surface colour only); never partly filled.
    std::vector<std::array<float, 2>> uvs;
    // Sorted by first triangle, not overlapping; uncovered triangles take a neutral material.
    std::vector<MaterialRange> material_ranges;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    ModelGuid identity;          // SDA: the source object; legacy: the element
    ModelGuid element_identity;  // legacy: the element again; SDA: zero
    // SDA: the decoded mesh's vertex format identity; legacy: the mesh ordinal, little-endian u64
    // in the first eight bytes.
    std::array<std::uint8_t, 16> part_identity{};
    bool operator==(const ModelDefinition&) const = default;
};

// One placement of a definition (SDA models only).
struct ModelInstance {
    std::uint64_t definition = 0;  // index into the definitions
    ModelGuid identity;            // the element the placement belongs to
    Transform transform = identity_transform;
    std::uint32_t element_index = 0;
    std::uint8_t mirrored = 0;  // 1 when the linear part's determinant is negative
    bool operator==(const ModelInstance&) const = default;
};

struct Specular {
    std::array<float, 3> color{};  // each in 0..1
    float shininess = 0;           // 0..100
    bool operator==(const Specular&) const = default;
};

struct ModelMaterial {
    // Index into the appearance's texture images; absent without a usable texture.
    std::optional<std::uint64_t> texture_binding;
    ModelGuid identity;
    std::array<float, 3> color{};  // each in 0..1
    float opacity = 1;             // 1 is opaque
    // Two optional 32-bit values that no builder sets.
    std::array<std::optional<std::uint32_t>, 2> unset_values;
    std::optional<Specular> specular;  // absent: the viewer's default gloss
    std::uint8_t source_flag = 0;
    std::uint8_t second_flag = 0;
    // Both sides of its triangles are drawn (and picked); VUVe materials are single-sided.
    bool double_sided = false;
    bool operator==(const ModelMaterial&) const = default;
};

// A prepared texture image. Its layout is the texture preparer's; the loaders rely only on the
// identity of the texture it was prepared for, the one a material refers to.
class TextureImage {
public:
    explicit TextureImage(const ModelGuid& texture) : texture_(texture) {}
    virtual ~TextureImage() = default;
    TextureImage(const TextureImage&) = delete;
    TextureImage& operator=(const TextureImage&) = delete;

    const ModelGuid& texture() const { return texture_; }

private:
    ModelGuid texture_;
};
using SharedTextureImage = std::shared_ptr<const TextureImage>;

// Adds a model note while fewer than 32 are held and none has the same text: the loaders keep
// the first 32 distinct notes in the order raised.
void add_note(std::vector<std::string>& notes, std::string text);
// Adds a note while fewer than 32 are held, without the test for equal texts (the content layer's
// rule for notes it appends after loading).
void append_note(std::vector<std::string>& notes, std::string text);

struct ModelAppearance {
    // Sorted by identity, so that a material is found by binary search.
    std::vector<ModelMaterial> materials;
    std::vector<SharedTextureImage> texture_images;
    // Non-fatal findings of loading, shown with the model; at most 32 while resident.
    std::vector<std::string> notes;
};

// Model space: z up, in the source's length unit.
struct Bounds {
    std::array<double, 3> min{};
    std::array<double, 3> max{};
    bool operator==(const Bounds&) const = default;
};

// Memory held in the content layer's ledger for a model or a step of loading it. Move-only;
// dropping it (or `release`) gives the bytes back. What holds the bytes is the content layer's:
// the loaders see only the amount.
class ModelLease {
public:
    class Holding {
    public:
        virtual ~Holding() = default;
        virtual std::uint64_t host_bytes() const = 0;
        // Shrinks the held bytes to `host_bytes`, never growing them.
        virtual VuveResult<void> reduce(std::uint64_t host_bytes) = 0;
    };

    ModelLease() = default;
    explicit ModelLease(std::unique_ptr<Holding> holding) : holding_(std::move(holding)) {}
    ModelLease(ModelLease&&) noexcept = default;
    ModelLease& operator=(ModelLease&&) noexcept = default;
    ModelLease(const ModelLease&) = delete;
    ModelLease& operator=(const ModelLease&) = delete;

    bool empty() const { return !holding_; }
    std::uint64_t host_bytes() const { return holding_ ? holding_->host_bytes() : 0; }
    VuveResult<void> reduce(std::uint64_t host_bytes);
    void release() { holding_.reset(); }

    // For the content layer, to reach what it made.
    Holding* holding() { return holding_.get(); }
    const Holding* holding() const { return holding_.get(); }

private:
    std::unique_ptr<Holding> holding_;
};

// Reserves host bytes from the memory ledger before they are read or allocated.
class MemoryReservation {
public:
    virtual ~MemoryReservation() = default;
    // A lease of exactly `host_bytes`, or the ledger's refusal as a VUVe failure.
    virtual VuveResult<ModelLease> reserve(std::uint64_t host_bytes) = 0;
};

// What the texture preparer gets for each use of a texture: the stored levels it reads from, and
// which rectangle of them the use covers.
struct TexturePreparationEntry {
    // Per mip level of the use, its top-left corner inside the source's level.
    std::vector<std::array<std::uint32_t, 2>> mip_offsets;
    // The stored levels: ranges into `payload`.
    korvel_texture::MipLayout source;
    // The stored bytes, borrowed for the preparer's call.
    std::span<const std::uint8_t> payload;
    ModelGuid texture;         // the texture a material refers to
    ModelGuid direct_texture;  // the texture that stores the bytes
    std::uint32_t width = 0;   // the use's size at level 0
    std::uint32_t height = 0;
};

// Turns the entries of one stored texture into prepared images, each carrying the texture
// identity it was prepared for; it may give none.
class TexturePreparer {
public:
    virtual ~TexturePreparer() = default;
    virtual VuveResult<std::vector<SharedTextureImage>> prepare(std::span<const TexturePreparationEntry> entries) = 0;
};

// Receives the progress of loading: a stage, the items done and the items in all.
class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void report(std::uint8_t stage, std::uint64_t done, std::uint64_t total) = 0;
};

// One model occurrence in memory.
//
// Every producer establishes, and every consumer may rely on: instance definitions, triangle
// indices and material range materials in range, ranges within their definition's triangles;
// `mirrored` equal to the sign of the linear part's determinant; normals and uvs empty or one per
// position; every coordinate, transform and bound finite; at least one triangle.
struct ResidentModel {
    // The occurrence's published environment: notes, background, sun.
    metadata::PublishedEnvironment environment;
    std::optional<metadata::HomeCamera> home_view;
    // Why no home view could be used.
    std::optional<std::string> home_view_note;
    // SDA: every placement, in build order. Legacy: none, every definition is in model space.
    std::vector<ModelInstance> instances;
    std::vector<ModelDefinition> definitions;
    ModelAppearance appearance;
    std::uint64_t occurrence_index = 0;
    Bounds bounds;
    ModelLease lease;
    // Element identities of the rooms, drawn as zones.
    std::set<ModelGuid> rooms;
    // Element identity → class: 0 windows and doors, 1 curtain walls, 2 other walls and ceilings.
    std::map<ModelGuid, std::uint8_t> element_classes;
    // SDA: per source object with a room placement, its edges (vertex index pairs).
    std::map<ModelGuid, std::vector<std::array<std::uint32_t, 2>>> room_edges;
};

}  // namespace korvel_vuve::model
