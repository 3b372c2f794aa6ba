#pragma once
// Fixture writer for legacy ZRES models: a consistent Offsets.bin and Export.bin, written in two
// passes (every offset measured first, then the bytes written), for profiles 228, 229 and 231:
// the "VBE" head and the ENV Home pose block, the TEX anchor with texture headers, DDS data and
// trailing empty descriptors, the ELM anchor with the element stream, and the MAT anchor with
// its 608-byte records; the pair as a ZRES store (raw or wrapped) for a standalone file or a
// project member. The writer also reports where everything went, so that a test can break one
// field for the failure it wants (`patch_u32`, `patch_f32`).
//
// And the spools the legacy loader is given in tests: one in memory (leasing its bytes from the
// test reservation) and one in a file, with the services record that makes them.
//
// Written from the format alone.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/model/legacy/resident.hpp"

namespace korvel_testkit::legacy_export {

struct Vertex {
    std::array<float, 2> uv{};
    std::array<float, 3> normal{0, 1, 0};
    std::array<float, 3> position{};
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::uint32_t material = 1;
    std::uint32_t flag_a = 1;
    std::uint32_t flag_b = 0;
    std::uint16_t d = 0;  // 2-byte items after the indices
    std::uint16_t e = 0;  // 8-byte items after those, written when flag A is 0
};

// A triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) in the file's frame, normals (0, 1, 0).
Mesh triangle(std::uint32_t material = 1, float z = 0);

struct Element {
    std::string guid = "00112233-4455-6677-8899-aabbccddeeff";  // profiles 229 and 231
    std::uint8_t kind = 0;
    std::vector<Mesh> meshes = {triangle()};
    bool elm_row = true;  // named by a row of the ELM lookup
};

struct Material {
    std::uint32_t id = 1;
    std::array<float, 4> diffuse{0.5f, 0.25f, 0.125f, 1};
    std::array<float, 4> specular{0.1f, 0.1f, 0.1f, 1};
    std::array<float, 4> color_c{};
    std::array<float, 4> color_d{};
    float transparency = 0;
    float shininess = 10;
    std::uint32_t texture = 0xFFFFFFFF;
    std::uint32_t flag_600 = 0;
};

struct Texture {
    std::uint32_t id = 7;
    Bytes data;  // the DDS file
    std::uint32_t trailing_empty = 0;  // empty descriptors after the data
};

struct ExportSpec {
    std::uint8_t profile_byte = 229;
    bool env = true;
    std::array<float, 3> eye{0, -10, 5};
    std::array<float, 3> target{0, 0, 0};
    std::vector<Texture> textures;
    bool tex_section = true;  // written when there are textures
    std::vector<Element> elements = {Element{}};
    std::vector<Material> materials = {Material{}};
    bool mat_section = true;
    std::uint32_t empty_elm_rows = 0;  // all-zero rows after the populated ones
};

// Where the writer put things. Export.bin positions are absolute; Offsets.bin ones too.
struct Layout {
    std::uint64_t tex_anchor = 0;
    std::vector<std::uint64_t> textures;  // each texture header
    std::uint64_t elm_anchor = 0;         // L
    std::vector<std::uint64_t> elements;
    std::vector<std::uint64_t> meshes;    // every mesh record, in stream order
    std::uint64_t mat_anchor = 0;         // P
    std::vector<std::uint64_t> materials;
    // Offsets.bin: the sections and the directory entry of each (ELM, MAT, TEX order).
    std::uint64_t elm_section = 0;
    std::uint64_t mat_section = 0;
    std::uint64_t tex_section = 0;
};

struct Pair {
    Bytes offsets;
    Bytes exported;
    Layout layout;
};

Pair write(const ExportSpec& spec = {});

void patch_u32(Bytes& bytes, std::uint64_t at, std::uint32_t value);
void patch_f32(Bytes& bytes, std::uint64_t at, float value);

// The pair as a ZRES store: Offsets.bin, Export.bin and, when given, Settings.bin, each raw or
// wrapped as QuickLZ.
Bytes store(const Pair& pair, bool wrapped = false, std::optional<Bytes> settings = std::nullopt);
// A project holding one legacy model occurrence whose member is `store` (no SDA member).
Bytes project(const Bytes& store);

// A spool in memory that lends its bytes; its lease pays for them.
class MemorySpool final : public korvel_vuve::model::legacy::LegacySpool {
public:
    MemorySpool(std::uint64_t length, korvel_vuve::model::ModelLease lease);
    std::uint64_t len() const override { return length_; }
    korvel_zres::Result<void> check() override { return {}; }
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t start, std::uint64_t end) const override;
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    korvel_zres::Result<void> append(std::span<const std::uint8_t> bytes) override;
    korvel_zres::Result<void> seal() override;

private:
    std::uint64_t length_;
    Bytes bytes_;
    korvel_vuve::model::ModelLease lease_;
};

// A spool in the file ".tmp-model-spool-N" of a folder, removed when dropped; it never lends.
class FileSpool final : public korvel_vuve::model::legacy::LegacySpool {
public:
    FileSpool(std::filesystem::path path, std::uint64_t length);
    ~FileSpool() override;
    std::uint64_t len() const override { return length_; }
    korvel_zres::Result<void> check() override;
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t, std::uint64_t) const override {
        return std::nullopt;
    }
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
    korvel_zres::Result<void> append(std::span<const std::uint8_t> bytes) override;
    korvel_zres::Result<void> seal() override;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::uint64_t length_;
    std::uint64_t written_ = 0;
    bool sealed_ = false;
    int fd_ = -1;
};

enum class SpoolKind : std::uint8_t { Memory, File };

// Makes memory spools (leasing from `memory`) or file spools in `folder`; counts what it made.
class Spools final : public korvel_vuve::model::legacy::SpoolProvider {
public:
    Spools(SpoolKind kind, korvel_vuve::model::MemoryReservation& memory, std::filesystem::path folder);
    korvel_vuve::VuveResult<std::unique_ptr<korvel_vuve::model::legacy::LegacySpool>> make(std::uint64_t length) override;

    std::optional<korvel_vuve::VuveError> failure;  // given instead of a spool
    std::uint64_t made = 0;
    std::vector<std::filesystem::path> files;

private:
    SpoolKind kind_;
    korvel_vuve::model::MemoryReservation& memory_;
    std::filesystem::path folder_;
};

// Everything a test load needs, owned together.
struct TestServices {
    explicit TestServices(SpoolKind kind, std::filesystem::path folder, std::uint64_t limit = UINT64_MAX);
    resident::LimitedReservation memory;
    Spools spools;
    resident::TaggingPreparer preparer;
    resident::ProgressLog progress;
    korvel_vuve::model::legacy::LegacyLoadServices services() {
        return {memory, spools, preparer, progress};
    }
};

}  // namespace korvel_testkit::legacy_export
