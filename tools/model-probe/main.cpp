// model-probe [--textures] FILE: reads every 3D model occurrence of a VUVe project file through
// its model store and prints one JSON line per occurrence, in catalog order:
//
//     $ model-probe project.vuve
//     {"form":"sda","index":0,"instances":1,"materials":1,"member":["...sda"],"meshes":2,
//      "objects":1,"pools":2,"textures":1,"triangles":4,"vertices":8}
//     {"form":"legacy","index":1,"member":["...vuve"],"resources":[{"decoded":104,
//      "encoded":104,"kind":"settings","name":"Settings.bin","wrapped":false},...]}
//
// An SDA payload is read whole: header, table, pool directory, catalog and the geometry of every
// mesh, whose totals are printed. A legacy store lists its inventory with each resource's
// encoded and decoded length, probed from its first bytes. An occurrence that cannot be read
// prints {"error":{"kind":...,"message":...},"form":...,"index":...} and the exit code is 1.
//
// With --textures an SDA line also lists, as "texture_pixels", every direct texture of its
// catalog that has a variant of Basis Universal data (encodings 28 and 30): that variant's bytes
// are read from its pool, opened as a Basis file of the texture's size and its level 0 decoded to
// RGBA, and the entry gives the level count, the mean colour and the four corner texels:
//
//     "texture_pixels":[{"corners":[[r,g,b,a],...],"encoding":30,"height":32,"id":"...",
//                        "levels":1,"mean":[r,g,b,a],"width":32}]
//
// A texture whose data cannot be read or decoded gives {"error":{...},"id":...} in its place;
// the model's line is still printed and counts as read.
//
// Exit codes: 0 every model read, 1 a model or the file could not be read, 2 usage.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "korvel_base/bytes.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_sda/binary.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/geometry.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_texture/basis_mips.hpp"
#include "korvel_texture/texture.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/catalog.hpp"
#include "korvel_vuve/model/legacy.hpp"
#include "korvel_vuve/source/file.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_vuve::BxpkMember;
using korvel_vuve::VuveError;

// A mesh window is never larger than this.
constexpr std::uint64_t window_allowance = 134'217'728;

// What stopped the reading of one occurrence.
struct Failure {
    std::string kind;
    std::string message;
};

Failure failure_of(const VuveError& e) { return {std::string(korvel_vuve::kind_name(e.kind)), e.message}; }
Failure failure_of(const korvel_sda::Error& e) {
    static constexpr const char* names[] = {"Malformed", "Unsupported", "ResourceLimit", "Io", "SourceChanged"};
    return {names[static_cast<int>(e.kind)], e.message};
}
Failure failure_of(const korvel_zres::Error& e) { return failure_of(korvel_vuve::model::legacy::zres_failure(e)); }

Failure failure_of(const korvel_texture::TextureError& e) {
    static constexpr const char* names[] = {"Cancelled", "Malformed", "Unsupported", "ResourceLimit"};
    return {names[static_cast<int>(e.kind)], e.message};
}

template <class T>
using Probed = std::expected<T, Failure>;

template <class T, class E>
Probed<T> probed(std::expected<T, E> r) {
    if (!r) return std::unexpected(failure_of(r.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*r);
    }
}

// The project file seen by the SDA reader: changes come through as SourceChanged, every other
// failure of the file as Io. Nothing cancels a probe.
class MemberSource final : public korvel_sda::Source {
public:
    explicit MemberSource(const korvel_vuve::source::ByteSource& source) : source_(source) {}
    std::uint64_t len() const override { return source_.len(); }
    korvel_sda::Result<void> checkpoint() override { return mapped(source_.ensure_unchanged()); }
    korvel_sda::Result<void> check_canceled() override { return {}; }
    korvel_sda::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return mapped(source_.read_exact_at(offset, buffer));
    }

private:
    static korvel_sda::Result<void> mapped(korvel_vuve::VuveResult<void> r) {
        if (r) return {};
        const auto kind = r.error().kind == korvel_vuve::VuveErrorKind::SourceChanged ? korvel_sda::ErrorKind::SourceChanged
                                                                                     : korvel_sda::ErrorKind::Io;
        return std::unexpected(korvel_sda::Error{kind, r.error().message});
    }
    const korvel_vuve::source::ByteSource& source_;
};

// The SDA texture encodings whose variants hold Basis Universal data.
bool holds_basis(std::uint16_t encoding) { return (encoding & 0xFF) == 28 || (encoding & 0xFF) == 30; }

// A stored variant's bytes run to the next larger offset of any texture variant in its pool, or
// to the pool's end.
std::uint64_t variant_end(const korvel_sda::catalog::Catalog& catalog, std::span<const korvel_sda::catalog::PoolExtent> pools,
                          const korvel_sda::catalog::TextureVariant& variant) {
    std::uint64_t end = 0;
    for (const auto& pool : pools)
        if (pool.identity == variant.pool) end = pool.decoded_size;
    for (const auto& texture : catalog.textures)
        for (const auto& other : texture.variants)
            if (other.pool == variant.pool && other.pool_offset > variant.pool_offset) end = std::min(end, other.pool_offset);
    return end;
}

Array rgba_of(const std::uint8_t* texel) { return Array(texel, texel + 4); }

// Level 0 of a texture's Basis variant, decoded, summed up into `entry` as the module comment
// says.
Probed<void> probe_basis_texture(korvel_sda::pools::window::PoolWindows& windows, const korvel_sda::catalog::Catalog& catalog,
                                 const korvel_sda::catalog::Texture& texture,
                                 const korvel_sda::catalog::TextureVariant& variant, Object& entry) {
    const auto pools = windows.extents();
    const std::uint64_t available = variant_end(catalog, pools, variant) - variant.pool_offset;
    if (available < 12) return std::unexpected(Failure{"Malformed", "Truncated Basis header"});
    const auto head = TRY(probed(korvel_sda::pools::window::read_window(windows, variant.pool, variant.pool_offset,
                                                                        variant.pool_offset + 12, 12)));
    const std::uint64_t length = 77 + std::uint64_t{korvel_base::bytes::le32(head, 8)};
    if (length > available) return std::unexpected(Failure{"Malformed", "Truncated texture payload"});
    const auto bytes = TRY(probed(korvel_sda::pools::window::read_window(windows, variant.pool, variant.pool_offset,
                                                                         variant.pool_offset + length, length)));
    const korvel_texture::Extent extent{texture.width, texture.height};
    const auto layout = TRY(probed(korvel_texture::basis_mips::read_basis_mips(bytes, extent, {})));
    const auto& level = layout.levels.front();
    const auto decoded = korvel_texture::texture::decode_levels(std::span(bytes).subspan(level.start, level.end - level.start),
                                                                extent, korvel_texture::SourceFormat::Uastc, 1,
                                                                std::uint64_t{extent.width} * extent.height * 4, {});
    if (!decoded) return std::unexpected(Failure{"Malformed", decoded.error()});

    const auto& pixels = decoded->pixels;
    std::array<std::uint64_t, 4> sum{};
    for (std::size_t i = 0; i < pixels.size(); ++i) sum[i % 4] += pixels[i];
    const std::uint64_t count = std::uint64_t{extent.width} * extent.height;
    std::array<std::uint8_t, 4> mean{};
    for (int c = 0; c < 4; ++c) mean[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    const auto texel = [&](std::uint32_t x, std::uint32_t y) {
        return rgba_of(pixels.data() + (std::uint64_t{y} * extent.width + x) * 4);
    };
    const std::uint32_t right = extent.width - 1, bottom = extent.height - 1;
    Array corners{texel(0, 0), texel(right, 0), texel(0, bottom), texel(right, bottom)};
    entry.insert_or_assign("encoding", variant.encoding);
    entry.insert_or_assign("width", extent.width);
    entry.insert_or_assign("height", extent.height);
    entry.insert_or_assign("levels", layout.levels.size());
    entry.insert_or_assign("mean", rgba_of(mean.data()));
    entry.insert_or_assign("corners", std::move(corners));
    return {};
}

Array probe_texture_pixels(korvel_sda::pools::window::PoolWindows& windows, const korvel_sda::catalog::Catalog& catalog) {
    Array out;
    for (const auto& texture : catalog.textures) {
        if (texture.kind != korvel_sda::catalog::TextureKind::Direct) continue;
        const auto variant = std::find_if(texture.variants.begin(), texture.variants.end(),
                                          [](const auto& v) { return holds_basis(v.encoding); });
        if (variant == texture.variants.end()) continue;
        Object row;
        if (auto read = probe_basis_texture(windows, catalog, texture, *variant, row); !read) {
            row = Object{};
            Object error;
            error.insert_or_assign("kind", read.error().kind);
            error.insert_or_assign("message", read.error().message);
            row.insert_or_assign("error", std::move(error));
        }
        row.insert_or_assign("id", texture.identity.text());
        out.push_back(std::move(row));
    }
    return out;
}

Probed<void> probe_sda(const korvel_vuve::source::ByteSource& file, korvel_vuve::SourceRange range, bool textures,
                       Object& line) {
    MemberSource source(file);
    const std::uint64_t table_offset = TRY(probed(korvel_sda::read_header(source, range.start, range.end)));
    const std::uint64_t table_len = range.end - range.start - table_offset;
    const auto table = TRY(probed(korvel_sda::read_source_bytes(source, range.start + table_offset, range.end, table_len)));
    korvel_sda::binary::Reader reader(table);
    auto windows = TRY(probed(korvel_sda::pools::window::open(source, range.start, table_offset, reader)));
    const auto extents = windows.extents();
    const auto catalog = TRY(probed(korvel_sda::catalog::read_catalog(reader, extents, table_offset)));

    std::uint64_t meshes = 0, instances = 0, vertices = 0, triangles = 0;
    for (const auto& object : catalog.objects) {
        instances += object.instances.size();
        for (const auto& mesh : object.meshes) {
            const auto geometry = TRY(probed(korvel_sda::read_mesh_geometry(windows, mesh, window_allowance, false)));
            ++meshes;
            vertices += geometry.positions.size();
            triangles += geometry.triangles.size();
        }
    }
    line.insert_or_assign("pools", windows.pools.size());
    line.insert_or_assign("objects", catalog.objects.size());
    line.insert_or_assign("meshes", meshes);
    line.insert_or_assign("instances", instances);
    line.insert_or_assign("textures", catalog.textures.size());
    line.insert_or_assign("materials", catalog.materials.size());
    line.insert_or_assign("vertices", vertices);
    line.insert_or_assign("triangles", triangles);
    if (textures) line.insert_or_assign("texture_pixels", probe_texture_pixels(windows, catalog));
    return {};
}

std::string_view kind_word(korvel_zres::ResourceKind kind) {
    switch (kind) {
    case korvel_zres::ResourceKind::Settings: return "settings";
    case korvel_zres::ResourceKind::Export: return "export";
    case korvel_zres::ResourceKind::Offsets: return "offsets";
    case korvel_zres::ResourceKind::PvrTex: return "pvrtex";
    case korvel_zres::ResourceKind::Gallery: return "gallery";
    case korvel_zres::ResourceKind::Other: break;
    }
    return "other";
}

Probed<void> probe_legacy(const korvel_vuve::source::ByteSource& file, korvel_vuve::SourceRange range, Object& line) {
    korvel_vuve::model::legacy::SourceAdapter adapter(file);
    const korvel_zres::Cancel never;
    auto store = TRY(probed(korvel_zres::open_store(adapter, range.start, range.end, never)));
    Array resources;
    for (const korvel_zres::Entry& entry : store.inventory) {
        auto probe = korvel_zres::probe_resource(adapter, entry.start, entry.end, never);
        if (!probe) return std::unexpected(failure_of(korvel_zres::resource_failure(entry.name, std::move(probe).error())));
        Object row;
        row.insert_or_assign("name", entry.name);
        row.insert_or_assign("kind", std::string(kind_word(entry.kind)));
        row.insert_or_assign("encoded", entry.end - entry.start);
        row.insert_or_assign("decoded", probe->decoded_len);
        row.insert_or_assign("wrapped", probe->wrapped);
        resources.push_back(std::move(row));
    }
    line.insert_or_assign("resources", std::move(resources));
    return {};
}

Probed<void> probe_model(const korvel_vuve::source::ByteSource& file, const korvel_vuve::OpenedSource& opened,
                         const korvel_vuve::CatalogContent::Model& model, bool textures, Object& line) {
    const auto [legacy, member] = TRY(probed(korvel_vuve::catalog::model_geometry_member(model, opened.members)));
    Array path;
    for (const auto& part : member->path) path.push_back(part);
    line.insert_or_assign("member", std::move(path));
    const auto range = TRY(probed(korvel_vuve::bxcn::member_range(file, *member)));
    return legacy ? probe_legacy(file, range, line) : probe_sda(file, range, textures, line);
}

bool print_line(const Object& line) {
    std::string text = korvel_base::json::to_text(line);
    text.push_back('\n');
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    const bool textures = argc == 3 && std::string_view(argv[1]) == "--textures";
    const char* path = argv[argc - 1];
    if (argc != 2 + textures || std::string_view(path).starts_with("-")) {
        std::fputs("usage: model-probe [--textures] FILE\n", stderr);
        return 2;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "model-probe: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    korvel_base::UniqueFd owned(fd);
    auto identity = korvel_vuve::source::identity_of(owned.get());
    if (!identity) {
        std::fprintf(stderr, "model-probe: %s: %s\n", path, identity.error().text().c_str());
        return 1;
    }
    const korvel_vuve::source::FileSource file(std::move(owned), *identity);
    auto opened = korvel_vuve::bxcn::open_source(file);
    if (!opened) {
        std::fprintf(stderr, "model-probe: %s\n", opened.error().diagnostic_text().c_str());
        return 1;
    }
    // The same form words as the listing's formats.
    const auto items = korvel_content::lib::catalog_items(*opened);
    int status = 0;
    for (std::size_t i = 0; i < opened->entries.size(); ++i) {
        const auto* model = opened->entries[i].content.model();
        if (!model) continue;
        Object line;
        line.insert_or_assign("index", i);
        line.insert_or_assign("form", items[i].format.value_or("none"));
        if (auto read = probe_model(file, *opened, *model, textures, line); !read) {
            Object error;
            error.insert_or_assign("kind", read.error().kind);
            error.insert_or_assign("message", read.error().message);
            line.insert_or_assign("error", std::move(error));
            status = 1;
        }
        if (!print_line(line)) return 1;
    }
    if (std::fflush(stdout) != 0) return 1;
    return status;
}
