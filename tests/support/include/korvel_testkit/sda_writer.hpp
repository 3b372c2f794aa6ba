#pragma once
// Fixture writer for SDA payloads: the header, storage pools stored or cut into 4,096-byte
// QuickLZ blocks (through the block writer), the pool directory and the catalog of objects,
// meshes, instances, textures and materials with its closing section. Identities are given in
// the reader's order (the order they are shown in) and written reversed, as the file keeps them.
// Every field a reader checks has a knob that writes it broken. Written from the format alone; it
// shares no code with the reader.
//
// Also a korvel_sda::Source over bytes that counts its calls and cancels or fails on request.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_sda/lib.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::sda {

using Id = std::array<std::uint8_t, 16>;

// Identity n: zero bytes, then n big-endian in the last eight (shown 00000000-0000-0000-....).
Id id(std::uint64_t n);
// The 16 bytes as the file holds them: reversed.
Bytes file_bytes(const Id& id);
// The vertex layouts a8434377-04e7-a8e9-a558-06c72d814180 (22 bytes) and
// 6ad0c3d0-17eb-49ba-b1a5-cf012d0abd96 (20 bytes).
extern const Id vertex_format_22;
extern const Id vertex_format_20;

// The geometry bytes of one mesh.
struct Geometry {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<std::uint8_t, 8>> attributes;  // per position; missing ones are zero
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::array<std::uint32_t, 2>> edges;
    std::uint32_t stride = 22;
    std::uint32_t index_width = 4;
    std::uint8_t filler = 0xEE;  // the bytes that stride 22 skips
    Bytes bytes() const;
};
// A unit square at height z: four vertices with distinct attributes, two triangles, four edges.
Geometry square(float z = 0);
// A closed box from `low` to `high`: four vertices a face, each with its outward normal in the
// attributes, and each face's two triangles counter-clockwise seen from outside.
Geometry closed_box(const std::array<float, 3>& low, const std::array<float, 3>& high);

struct PoolSpec {
    Id id{};
    bool blocked = false;
    Bytes data;             // the decoded content
    bool compress = true;   // blocked: compressed blocks, else stored QuickLZ blocks
    std::optional<std::vector<Bytes>> blocks;  // the encoded blocks as is
    // Written instead of the real values.
    std::optional<std::uint8_t> codec;
    std::optional<std::uint8_t> block_codec;
    std::optional<std::uint64_t> block_size;
    std::optional<std::uint64_t> block_count;
    std::optional<std::vector<std::uint32_t>> block_lengths;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> length;
    std::uint64_t gap_before = 0;  // zero bytes in the body before the pool's bytes
};

struct RangeSpec {
    Id material{};
    std::uint32_t first_triangle = 0;
    std::uint32_t triangle_count = 0;
};

struct MeshSpec {
    std::vector<RangeSpec> ranges;
    Id vertex_format = vertex_format_22;
    std::uint8_t index_bits = 32;
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
    std::uint32_t edges = 0;
    Id pool{};
    std::uint64_t pool_offset = 0;
    std::optional<std::uint64_t> range_count;
};

struct InstanceSpec {
    Id id{};
    // Scale, three angles, translation, two reserved values.
    std::array<float, 11> values{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
};

struct ObjectSpec {
    Id id{};
    std::array<float, 6> bounds{0, 0, 0, 1, 1, 1};
    std::uint32_t flags = 0;
    std::vector<MeshSpec> meshes;
    std::vector<InstanceSpec> instances;
    std::uint64_t extension_length = 0;
    std::optional<std::uint64_t> mesh_count;
    std::optional<std::uint64_t> instance_count;
};

struct VariantSpec {
    std::uint16_t encoding = 0;
    Id pool{};
    std::uint64_t pool_offset = 0;
};

struct TextureSpec {
    Id id{};
    std::uint32_t descriptor = 0;  // low byte 0 direct, 1 alias
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t parameter1 = 0;
    std::uint32_t parameter2 = 0;
    std::uint32_t parameter3 = 0;  // direct only
    std::vector<VariantSpec> variants;
    std::optional<std::uint32_t> variant_count;
    Id alias_source{};  // alias only
    std::uint32_t alias_x = 0;
    std::uint32_t alias_y = 0;
};

struct MaterialSpec {
    Id id{};
    std::array<float, 14> values{};
    std::uint32_t word = 0;
    std::uint16_t half_word = 0;
    Id texture{};
};

class PayloadBuilder {
public:
    std::vector<PoolSpec> pools;
    std::vector<ObjectSpec> objects;
    std::vector<TextureSpec> textures;
    std::vector<MaterialSpec> materials;

    // Header knobs.
    Bytes signature = ascii("ADS.");
    std::uint16_t version = 1;
    std::uint16_t flag = 0;
    std::optional<std::uint64_t> table_offset;
    // Table knobs: counts written instead of the real ones, the closing value, bytes after it, the
    // whole table as is.
    std::optional<std::uint64_t> pool_count;
    std::optional<std::uint64_t> object_count;
    std::optional<std::uint64_t> texture_count;
    std::optional<std::uint64_t> material_count;
    std::uint64_t closing = 0;
    Bytes tail;
    std::optional<Bytes> table;
    // The order the pools' bytes lie in the body (the directory lists them in `pools` order), and
    // bytes after the last pool's.
    std::optional<std::vector<std::size_t>> body_order;
    Bytes body_tail;

    // Appends the geometry to pool `pool`'s content; returns a mesh over it.
    MeshSpec add_geometry(std::size_t pool, const Geometry& geometry);
    // The payload offset of pool i's stored bytes, and the encoded blocks of a blocked pool.
    std::uint64_t pool_offset(std::size_t i) const;
    std::vector<Bytes> encoded_blocks(std::size_t i) const;
    // The table offset the built payload carries.
    std::uint64_t table_start() const;

    Bytes table_bytes() const;
    Bytes build() const;

private:
    Bytes stored_bytes(std::size_t i) const;
};

// A QuickLZ block of exactly `stored_len` bytes, header included, that decodes to `decoded_len`
// bytes (literals, then one-byte matches that repeat the last byte).
Bytes exact_block(std::uint32_t decoded_len, std::uint32_t stored_len, std::uint8_t seed = 1);

// A korvel_sda::Source over bytes: counts every call and logs every read; cancels (Io
// "memory source canceled") once a set number of cancellation checks have passed; fails its reads
// or its checkpoints on request.
class MemorySource final : public korvel_sda::Source {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t len() const override { return bytes_.size(); }
    korvel_sda::Result<void> checkpoint() override;
    korvel_sda::Result<void> check_canceled() override;
    korvel_sda::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

    // Checkpoints and cancellation checks fail once this many more of them have passed.
    void cancel_after(std::uint64_t checks) { cancel_after_ = checks; }
    // Checkpoints fail with SourceChanged once this many more have passed.
    void change_after(std::uint64_t checkpoints) { change_after_ = checkpoints; }
    void fail_reads(std::optional<korvel_sda::Error> error) { read_failure_ = std::move(error); }
    // Run before every read.
    std::function<void()> on_read;

    const Bytes& bytes() const { return bytes_; }
    std::uint64_t reads() const { return reads_.size(); }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& read_log() const { return reads_; }  // offset, length
    std::uint64_t checkpoints() const { return checkpoints_; }
    std::uint64_t cancel_checks() const { return cancel_checks_; }
    void reset_counters();

    static constexpr std::string_view canceled_text = "memory source canceled";
    static constexpr std::string_view changed_text = "memory source changed";

private:
    korvel_sda::Result<void> cancellation();

    Bytes bytes_;
    std::optional<std::uint64_t> cancel_after_;
    std::optional<std::uint64_t> change_after_;
    std::optional<korvel_sda::Error> read_failure_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads_;
    std::uint64_t checkpoints_ = 0;
    std::uint64_t cancel_checks_ = 0;
};

}  // namespace korvel_testkit::sda
