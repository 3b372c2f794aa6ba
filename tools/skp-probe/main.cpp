// skp-probe: prints one canonical JSON line about a .skp file, as the SketchUp reader sees it.
//
//     skp-probe --header FILE           version, major version, packaging, header length
//     skp-probe --members FILE          the members of a packaged file, in directory order
//     skp-probe --thumbnail OUT FILE    writes the embedded preview to OUT (a new file)
//     skp-probe --decoded FILE          a summary of the decoded model
//     skp-probe --scene FILE            a summary of the scene the file becomes
//     skp-probe --scene-digest FILE     a BLAKE3 digest of the whole scene (meshes, placements,
//                                       materials, textures, visibility, elements, face runs,
//                                       views, planes, warnings), to show a change leaves it as it was
//     skp-probe --prepared FILE [--bc|--etc2|--astc]
//                                       the model prepared for display on a device without
//                                       texture compression (or with the one named): tags,
//                                       section plane, environments, each texture's encoding,
//                                       the resident model and the warnings (answered by
//                                       skp-probe-prepared beside this program)
//
// Exit 0 with the line; 1 with {"failure":{"kind":KIND,"message":TEXT}} and the text on standard
// error; 2 with the usage on a bad command line. KORVEL_SKP_THREADS=N bounds the threads a reading
// uses (1: the probe's own only); the lines are the same for every N.

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/blake3.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/elements.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_skp/zip/extraction.hpp"
#include "korvel_vuve/source/file.hpp"
#include "heap_ahead.hpp"
#include "outcome.hpp"
#include "usage.hpp"

namespace {

using korvel_skp::SkpFailure;
using korvel_skp::SkpFailureKind;
namespace json = korvel_base::json;

// The program that answers `--prepared`, beside this one.
constexpr std::string_view prepared_program = "skp-probe-prepared";

constexpr int own_mapping_from = 32 << 20;
constexpr int heap_reserve = 16 << 20;


SkpFailure io_failure(std::string_view what, int error) {
    return SkpFailure{SkpFailureKind::Io, std::string(what) + ": " + korvel_base::IoError::from_errno(error).message};
}

// The file as the reader's byte source: its identity is taken when it is opened, and a read
// fails once the file is no longer that file (another size, time or inode).
class FileSource final : public korvel_skp::SkpSource {
public:
    static std::expected<FileSource, SkpFailure> open(const std::string& path) {
        korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return std::unexpected(io_failure(path, errno));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_failure(path, errno));
        if (!S_ISREG(st.st_mode)) return std::unexpected(SkpFailure{SkpFailureKind::Io, path + ": not a regular file"});
        return FileSource(std::move(fd), path, st);
    }

    std::uint64_t length() const override { return static_cast<std::uint64_t>(opened_.st_size); }
    std::expected<void, SkpFailure> check_unchanged() const override {
        struct stat now {};
        if (::stat(path_.c_str(), &now) != 0) return std::unexpected(io_failure(path_, errno));
        if (now.st_dev != opened_.st_dev || now.st_ino != opened_.st_ino || now.st_size != opened_.st_size ||
            now.st_mtim.tv_sec != opened_.st_mtim.tv_sec || now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec)
            return std::unexpected(SkpFailure{SkpFailureKind::SourceChanged, path_ + ": the file changed while it was read"});
        return {};
    }
    std::expected<void, SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        auto read = korvel_base::read_exact_at(fd_.get(), into, offset);
        if (!read) return std::unexpected(SkpFailure{SkpFailureKind::Io, path_ + ": " + read.error().message});
        return {};
    }

private:
    FileSource(korvel_base::UniqueFd fd, std::string path, const struct stat& st)
        : fd_(std::move(fd)), path_(std::move(path)), opened_(st) {}
    korvel_base::UniqueFd fd_;
    std::string path_;
    struct stat opened_;
};

std::string lossy(std::string_view bytes) { return korvel_base::utf8::decode_lossy(bytes); }

// The reader's budgets, with the threads KORVEL_SKP_THREADS names (a number; anything else is
// the reader's choice).
korvel_skp::SkpBudgets budgets() {
    korvel_skp::SkpBudgets out;
    if (const char* threads = std::getenv("KORVEL_SKP_THREADS")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(threads, &end, 10);
        if (end != threads && *end == '\0' && n <= 1024) out.threads = static_cast<std::uint32_t>(n);
    }
    return out;
}

struct Loaded {
    std::vector<std::uint8_t> bytes;
    korvel_skp::SkpHeader header;
};

std::expected<Loaded, SkpFailure> load(const std::string& path) {
    auto source = TRY(FileSource::open(path));
    Loaded out;
    out.bytes = TRY(korvel_skp::geometry::check_file_budget(source, budgets(), {}));
    auto header = korvel_skp::header::read_header(out.bytes);
    if (!header)
        return std::unexpected(SkpFailure{SkpFailureKind::NotSketchUp,
                                          std::string(korvel_skp::texts::not_sketchup) + std::string(header.error())});
    out.header = std::move(*header);
    return out;
}

std::expected<json::Value, SkpFailure> probe_header(const std::string& path) {
    const auto loaded = TRY(load(path));
    json::Object header;
    header["version"] = lossy(loaded.header.version);
    header["major"] = loaded.header.major;
    header["is_vff"] = loaded.header.is_vff;
    header["header_length"] = loaded.header.header_length;
    header["length"] = loaded.header.length;
    json::Object out;
    out["header"] = std::move(header);
    return json::Value(std::move(out));
}

std::expected<json::Value, SkpFailure> probe_members(const std::string& path) {
    const auto loaded = TRY(load(path));
    auto container = korvel_skp::zip::find_container(loaded.header);
    if (!container) return std::unexpected(korvel_skp::geometry::failure_from_error(loaded.header, *container.error()));
    json::Array members;
    for (const auto& name : container->members) members.emplace_back(lossy(name));
    json::Object out;
    out["members"] = std::move(members);
    return json::Value(std::move(out));
}

std::expected<json::Value, SkpFailure> probe_thumbnail(const std::string& out_path, const std::string& path) {
    auto source = TRY(FileSource::open(path));
    const auto thumbnail = TRY(korvel_skp::zip::extraction::extract_thumbnail(source, korvel_skp::SkpBudgets{}, {}));
    json::Object out;
    if (!thumbnail) {
        out["thumbnail"] = nullptr;
        return json::Value(std::move(out));
    }
    // A new file only: an existing one is never replaced.
    korvel_base::UniqueFd fd(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(io_failure(out_path, errno));
    if (auto written = korvel_base::write_all(fd.get(), thumbnail->bytes); !written)
        return std::unexpected(SkpFailure{SkpFailureKind::Io, out_path + ": " + written.error().message});
    json::Object picture;
    picture["bytes"] = thumbnail->bytes.size();
    picture["format"] = thumbnail->format == korvel_skp::zip::extraction::ThumbnailFormat::Png ? "png" : "jpeg";
    out["thumbnail"] = std::move(picture);
    return json::Value(std::move(out));
}

json::Object counts(const korvel_skp::decode::EntitySet& set) {
    json::Object out;
    out["vertices"] = set.vertices.size();
    out["edges"] = set.edges.size();
    out["faces"] = set.faces.size();
    out["instances"] = set.instances.size();
    out["guides"] = set.guide_lines.size() + set.guide_points.size();
    out["planes"] = set.planes.size();
    out["arcs"] = set.arc_curves.size();
    return out;
}

// The linear dimensions of older files, kept with the entities they belong to.
std::size_t linear_dimensions(const korvel_skp::decode::DecodedModel& model) {
    std::size_t n = model.root.entities.linear_dimensions.size();
    for (const auto& [id, definition] : model.definitions) n += definition.entities.linear_dimensions.size();
    return n;
}

std::string colour_text(std::uint32_t packed) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", packed & 0xFF, packed >> 8 & 0xFF, packed >> 16 & 0xFF);
    return text;
}

std::expected<json::Value, SkpFailure> probe_decoded(const std::string& path) {
    const auto loaded = TRY(load(path));
    const korvel_skp::SkpBudgets reading = budgets();
    const auto model = TRY(korvel_skp::geometry::decode_checked(loaded.header, reading.decoded_bytes, {}, reading.record_nodes, {},
                                                                 reading.threads));
    json::Object out;
    out["version"] = lossy(model.version_text);
    out["road"] = loaded.header.vff_marker ? "packaged" : "older";
    out["root"] = counts(model.root.entities);
    json::Array names;
    for (const auto& instance : model.root.entities.instances)
        if (!instance.name.empty()) names.emplace_back(lossy(instance.name));
    out["root_instance_names"] = std::move(names);
    json::Array definitions;
    for (const auto& [id, definition] : model.definitions) {
        json::Object d = counts(definition.entities);
        d["id"] = id;
        d["name"] = lossy(definition.name);
        definitions.emplace_back(std::move(d));
    }
    out["definitions"] = std::move(definitions);
    json::Array materials;
    for (const auto& [name, material] : model.materials_by_name) {
        json::Object m;
        m["name"] = lossy(name);
        m["texture"] = material->texture.has_value();
        m["texture_bytes"] = material->texture && material->texture->image ? (*material->texture->image)->size() : 0;
        materials.emplace_back(std::move(m));
    }
    out["materials"] = std::move(materials);
    json::Array layers;
    for (const auto& name : model.layer_order) {
        json::Object l;
        l["name"] = lossy(name);
        l["colour"] = colour_text(model.layer_colours.at(name));
        if (const auto flag = model.layer_flags.find(name); flag != model.layer_flags.end()) l["flag"] = flag->second;
        layers.emplace_back(std::move(l));
    }
    out["layers"] = std::move(layers);
    json::Object layer_names;
    for (const auto& [id, name] : model.layer_names) layer_names[std::to_string(id)] = lossy(name);
    out["layer_names"] = std::move(layer_names);
    json::Array styles;
    for (const auto& style : model.styles) {
        json::Object st;
        st["name"] = lossy(style.name);
        st["folder"] = lossy(style.folder);
        st["selected"] = style.selected;
        styles.emplace_back(std::move(st));
    }
    out["styles"] = std::move(styles);
    json::Array scenes;
    for (const auto& scene : model.scenes) {
        json::Object sc;
        sc["name"] = lossy(scene.name);
        sc["camera"] = scene.eye.has_value() && scene.target.has_value();
        sc["selected"] = scene.selected;
        scenes.emplace_back(std::move(sc));
    }
    out["scenes"] = std::move(scenes);
    json::Array environments;
    for (const auto& environment : model.environments) {
        json::Object e;
        e["name"] = lossy(environment.name);
        e["image"] = environment.image.has_value();
        environments.emplace_back(std::move(e));
    }
    out["environments"] = std::move(environments);
    out["dimensions"] = model.dimensions.size() + linear_dimensions(model);
    out["camera"] = model.camera.has_value();
    json::Array warnings;
    for (const auto& warning : model.warnings) warnings.emplace_back(lossy(warning));
    out["warnings"] = std::move(warnings);
    if (model.style_colours) {
        json::Array colours;
        for (const auto& rgb : {model.style_colours->first, model.style_colours->second})
            colours.emplace_back(colour_text(std::uint32_t{rgb[0]} | std::uint32_t{rgb[1]} << 8 | std::uint32_t{rgb[2]} << 16));
        out["style_colours"] = std::move(colours);
    } else {
        out["style_colours"] = json::Value();
    }
    if (model.legacy_reading) {
        json::Object archive;
        archive["slot_base"] = model.legacy_reading->slot_base;
        archive["attempts"] = model.legacy_reading->attempts;
        archive["scenes"] = model.legacy_reading->scenes_recovered ? "recovered" : "read";
        out["archive"] = std::move(archive);
    }
    json::Object top;
    top["decoded"] = std::move(out);
    return json::Value(std::move(top));
}

json::Array triple(const std::array<double, 3>& v) { return json::Array{v[0], v[1], v[2]}; }

// Distinct element names shown at most; the count of all elements is always given.
constexpr std::size_t shown_names = 256;

// What of the heap is made ahead of an older file's reading (`HeapAhead`): four times the file,
// about what the largest older files' models take with the file's own bytes (three to six
// times), at most 24 MiB, so that pages made and not used stay well inside the memory a file may
// take (four times the file and 32 MB). The first of them hold the file's bytes, whose pages the
// reading maps itself as it reads them; given back once the file is decoded, they are the first
// the scene's blocks reuse. A packaged file gets none: its reading has helpers of its own, which
// mapping pages beside them slowed (measured: 1.14 of the time over the six largest). Neither does
// a small file, whose reading ends about when a new thread has started, nor a reading on one
// thread.
constexpr std::uint64_t heap_ahead_from = 256 << 10;
constexpr std::uint64_t heap_ahead_most = 24 << 20;
constexpr std::uint64_t heap_ahead_times = 4;

std::uint64_t heap_ahead_for(const FileSource& source, const korvel_skp::SkpBudgets& chosen) {
    if (chosen.threads == 1 || source.length() < heap_ahead_from || source.length() > chosen.file_bytes) return 0;
    // A header that cannot be read makes nothing ahead; the reading gives its failure as always.
    const auto header = korvel_skp::header::probe_file_header(source);
    if (!header || header->vff_marker) return 0;
    return std::min(heap_ahead_most, source.length() * heap_ahead_times);
}

// The scene of a file for the rest of the process: the probe prints one line about it and ends,
// so its memory is left to the process's end rather than given back piece by piece (it stays
// reachable).
std::expected<const korvel_skp::SkpScene*, SkpFailure> kept_scene(const std::string& path) {
    static korvel_skp::SkpScene* kept = nullptr;
    auto source = TRY(FileSource::open(path));
    const korvel_skp::SkpBudgets chosen = budgets();
    std::optional<skp_probe::HeapAhead> ahead;
    if (const std::uint64_t bytes = heap_ahead_for(source, chosen); bytes > 0) ahead.emplace(bytes, heap_reserve, source.length());
    // Built before it is kept: a file that fails leaves nothing allocated behind.
    auto scene = korvel_skp::geometry::build_scene(source, chosen, {});
    ahead.reset();
    if (!scene) return std::unexpected(std::move(scene.error()));
    kept = new korvel_skp::SkpScene(std::move(*scene));
    return kept;
}

std::expected<json::Value, SkpFailure> probe_scene(const std::string& path) {
    const auto& scene = *TRY(kept_scene(path));
    json::Object out;
    out["materials"] = scene.materials.size();
    json::Array textures;
    for (const auto& texture : scene.textures) {
        json::Object t;
        t["format"] = texture.jpeg ? "jpeg" : "png";
        t["width"] = texture.width;
        t["height"] = texture.height;
        t["bytes"] = texture.bytes.size();
        textures.emplace_back(std::move(t));
    }
    out["textures"] = std::move(textures);
    std::uint64_t triangles = 0, vertices = 0;
    for (const auto& mesh : scene.meshes) {
        triangles += mesh.triangles.size();
        vertices += mesh.positions.size();
    }
    out["meshes"] = scene.meshes.size();
    out["triangles"] = triangles;
    out["vertices"] = vertices;
    out["placements"] = scene.placements.size();
    out["visibility_groups"] = scene.visibility.groups.size();
    json::Object bounds;
    bounds["min"] = triple(scene.bounds.min);
    bounds["max"] = triple(scene.bounds.max);
    out["bounds"] = std::move(bounds);
    json::Array layers;
    for (const auto& layer : scene.visibility.layers) layers.emplace_back(lossy(layer.name));
    out["layers"] = std::move(layers);
    out["elements"] = scene.elements.elements.size();
    std::set<std::string> names;
    for (const auto& [id, element] : scene.elements.elements)
        if (!element.name.empty()) names.insert(lossy(element.name));
    json::Array shown;
    for (const auto& name : names) {
        if (shown.size() == shown_names) break;
        shown.emplace_back(name);
    }
    out["element_names"] = std::move(shown);
    out["attributes_truncated"] = scene.elements.attributes_truncated;
    if (scene.camera) {
        json::Object camera;
        camera["position"] = triple(scene.camera->position);
        camera["direction"] = triple(scene.camera->direction);
        if (scene.camera->field_of_view)
            camera["field_of_view"] = *scene.camera->field_of_view;
        else
            camera["field_of_view"] = nullptr;
        out["camera"] = std::move(camera);
    } else {
        out["camera"] = nullptr;
        out["camera_note"] = scene.camera_note.value_or("");
    }
    json::Object geo;
    geo["latitude"] = scene.geo.location.first;
    geo["longitude"] = scene.geo.location.second;
    geo["north_angle"] = scene.geo.north_angle;
    if (scene.geo.city) geo["city"] = lossy(*scene.geo.city); else geo["city"] = nullptr;
    if (scene.geo.utc_offset_minutes) geo["utc_offset_minutes"] = *scene.geo.utc_offset_minutes; else geo["utc_offset_minutes"] = nullptr;
    if (scene.geo.daylight_saving) geo["daylight_saving"] = *scene.geo.daylight_saving; else geo["daylight_saving"] = nullptr;
    out["geo"] = std::move(geo);
    json::Array views;
    for (const auto& view : scene.saved_views) views.emplace_back(lossy(view.name));
    out["saved_views"] = std::move(views);
    json::Array environments;
    for (const auto& environment : scene.environments) {
        json::Object e;
        e["name"] = lossy(environment.name);
        e["usage"] = environment.usage;
        e["image_bytes"] = environment.image && *environment.image ? (*environment.image)->size() : 0;
        environments.emplace_back(std::move(e));
    }
    out["environments"] = std::move(environments);
    json::Array planes;
    for (const auto& plane : scene.planes) {
        json::Object p;
        p["plane"] = json::Array{plane.plane[0], plane.plane[1], plane.plane[2], plane.plane[3]};
        p["active"] = plane.active;
        if (plane.definition) p["definition"] = *plane.definition; else p["definition"] = nullptr;
        planes.emplace_back(std::move(p));
    }
    out["planes"] = std::move(planes);
    json::Array warnings;
    for (const auto& warning : scene.warnings) warnings.emplace_back(lossy(warning));
    out["warnings"] = std::move(warnings);
    json::Object top;
    top["scene"] = std::move(out);
    return json::Value(std::move(top));
}

// Feeds every part of a scene to a hasher in a fixed order, lengths before contents, so that
// two scenes have the same digest only when they are the same scene.
class SceneDigest {
public:
    void number(std::uint64_t v) { bytes(&v, sizeof v); }
    void real(double v) { bytes(&v, sizeof v); }
    void real(float v) { bytes(&v, sizeof v); }
    void text(std::string_view t) { number(t.size()); hasher_.update(t); }
    void id(const korvel_skp::SkpId& v) { number(v.low); number(v.high); }
    template <class T> void optional(const std::optional<T>& v, auto&& each) {
        number(v.has_value());
        if (v) each(*v);
    }
    template <class T> void list(const T& items, auto&& each) {
        number(items.size());
        for (const auto& item : items) each(item);
    }
    void raw(std::span<const std::uint8_t> b) { number(b.size()); hasher_.update(b); }
    std::string hex() const { return korvel_base::blake3::to_hex(hasher_.finalize()); }

private:
    void bytes(const void* p, std::size_t n) { hasher_.update(std::span(static_cast<const std::uint8_t*>(p), n)); }
    korvel_base::blake3::Hasher hasher_;
};

std::expected<json::Value, SkpFailure> probe_scene_digest(const std::string& path) {
    const auto& scene = *TRY(kept_scene(path));
    SceneDigest d;
    const auto vec3 = [&](const korvel_skp::Vec3& v) { for (double x : v) d.real(x); };
    const auto real = [&](auto v) { d.real(v); };
    const auto num = [&](auto v) { d.number(static_cast<std::uint64_t>(v)); };
    const auto text = [&](const std::string& t) { d.text(t); };
    const auto number_set = [&](const std::shared_ptr<const std::set<std::uint64_t>>& s) {
        d.number(s != nullptr);
        if (s) d.list(*s, num);
    };
    const auto point = [&](const auto& p) { for (double x : p) d.real(x); };
    json::Object parts;
    const auto part = [&](const char* name, auto&& feed) {
        SceneDigest own;
        std::swap(own, d);
        feed();
        std::swap(own, d);
        parts[name] = own.hex();
        d.text(own.hex());
    };
    part("materials", [&] {
        d.list(scene.materials, [&](const korvel_skp::SkpSceneMaterial& m) {
            d.id(m.id);
            for (float c : m.color) d.real(c);
            d.optional(m.roughness, real);
            d.optional(m.metalness, real);
            d.optional(m.third, real);
            d.number(m.double_sided);
            d.optional(m.texture, num);
            d.number(m.flag);
        });
        d.list(scene.material_textures, [&](const auto& t) { d.optional(t, num); });
    });
    part("textures", [&] {
        d.list(scene.textures, [&](const korvel_skp::SkpSceneTexture& t) {
            d.raw(t.bytes);
            d.id(t.id);
            d.number(t.width);
            d.number(t.height);
            d.optional(t.colour_shift, [&](const auto& s) { for (auto c : s) d.number(c); });
            d.number(t.jpeg);
        });
    });
    part("meshes", [&] {
        d.list(scene.meshes, [&](const korvel_skp::SkpSceneMesh& m) {
            d.list(m.positions, vec3);
            d.list(m.normals, vec3);
            d.list(m.uvs, [&](const auto& uv) { d.real(uv[0]); d.real(uv[1]); });
            d.list(m.submeshes, [&](const korvel_skp::SkpSubmesh& s) {
                d.number(s.first_triangle);
                d.number(s.triangle_count);
                d.number(s.material);
            });
            d.list(m.triangles, [&](const auto& t) { for (auto i : t) d.number(i); });
            d.id(m.definition_id);
            d.id(m.source_definition_id);
            d.id(m.mesh_id);
        });
        d.list(scene.face_runs, [&](const auto& entry) {
            d.id(entry.first);
            d.list(entry.second, [&](const korvel_skp::SkpFaceRun& r) {
                d.number(r.names != nullptr);
                if (r.names) {
                    d.optional(r.names->first, text);
                    d.optional(r.names->second, text);
                }
                d.number(r.first_triangle);
                d.number(r.side);
            });
        });
    });
    part("placements", [&] {
        d.list(scene.placements, [&](const korvel_skp::SkpScenePlacement& p) {
            d.number(p.mesh);
            d.id(p.element);
            for (double x : p.transform) d.real(x);
            d.number(p.group);
            d.number(p.mirrored);
        });
        vec3(scene.bounds.min);
        vec3(scene.bounds.max);
    });
    part("groups", [&] {
        const auto& v = scene.visibility;
        d.list(v.layers, [&](const korvel_skp::SkpLayerEntry& l) { d.text(l.name); d.number(l.flag); });
        d.list(v.scenes, [&](const korvel_skp::SkpSceneVisibility& s) {
            d.text(s.name);
            d.list(s.hidden_layers, num);
            number_set(s.hidden_geometry);
            number_set(s.hidden_objects);
            d.list(s.hidden_layer_positions, num);
        });
        d.list(v.groups, [&](const korvel_skp::SkpVisibilityGroup& g) {
            d.list(g.layers, num);
            d.list(g.hidden, [&](const auto& h) { d.number(h.first); d.number(h.second); });
        });
        for (const auto& h : v.hidden) number_set(h);
    });
    part("elements", [&] {
        d.list(scene.elements.elements, [&](const auto& entry) {
            for (auto b : entry.first) d.number(b);
            const auto& e = entry.second;
            d.text(e.name);
            d.text(e.definition_name);
            d.text(e.layer_name);
            d.optional(e.material_name, text);
            d.list(e.groups, [&](const korvel_skp::AttributeGroup& g) {
                d.text(g.name);
                d.list(g.entries, [&](const auto& kv) { d.text(kv.first); d.text(kv.second); });
            });
            d.number(e.placements);
        });
        d.number(scene.elements.attributes_truncated);
    });
    part("rest", [&] {
        d.optional(scene.camera, [&](const korvel_skp::ViewCamera& c) {
            d.optional(c.field_of_view, real);
            vec3(c.position);
            vec3(c.direction);
        });
        d.optional(scene.camera_note, text);
        d.real(scene.geo.location.first);
        d.real(scene.geo.location.second);
        d.real(scene.geo.north_angle);
        d.optional(scene.geo.city, text);
        d.optional(scene.geo.utc_offset_minutes, num);
        d.optional(scene.geo.daylight_saving, num);
        for (auto b : scene.decoded_settings) d.number(b);
        d.list(scene.warnings, text);
        d.list(scene.environments, [&](const korvel_skp::SkpSceneEnvironment& e) {
            d.text(e.name);
            d.number(e.image.has_value());
            if (e.image && *e.image) d.raw(**e.image);
            d.number(static_cast<std::uint64_t>(e.identifier));
            d.number(e.usage);
        });
        d.list(scene.saved_views, [&](const korvel_skp::SkpSavedView& v) {
            d.text(v.name);
            d.optional(v.eye, point);
            d.optional(v.target, point);
            d.optional(v.up, point);
            d.real(v.field_of_view);
            d.number(v.parallel);
            d.number(v.selected);
        });
        d.list(scene.planes, [&](const korvel_skp::SkpScenePlane& p) {
            d.optional(p.definition, num);
            for (double x : p.plane) d.real(x);
            d.number(p.active);
        });
    });
    json::Object out;
    out["digest"] = d.hex();
    out["parts"] = std::move(parts);
    return json::Value(std::move(out));
}

// ---- The model prepared for display --------------------------------------------------------

// `--prepared` is answered by the program beside this one (`skp-probe-prepared`, with the same
// arguments), which links the display preparation and the texture encoders: the other roads then
// start without loading or relocating those libraries. Returns only when it cannot be started.
std::expected<json::Value, SkpFailure> run_prepared(char** argv) {
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size())
        return std::unexpected(io_failure("/proc/self/exe", length <= 0 ? errno : ENAMETOOLONG));
    self.resize(static_cast<std::size_t>(length));
    const std::string helper = self.substr(0, self.rfind('/') + 1) + std::string(prepared_program);
    argv[0] = const_cast<char*>(helper.c_str());
    std::fflush(nullptr);
    ::execv(helper.c_str(), argv);
    return std::unexpected(io_failure(helper + ": the program of the prepared model could not be started", errno));
}

int finish(const std::expected<json::Value, SkpFailure>& result) {
    return skp_probe::finish(result, [](auto kind) { return korvel_skp::name_of(kind); });
}

// The heap of a run that builds a scene at once and exits: blocks up to the largest the allocator
// accepts stay in the heap rather than in mappings of their own, and the heap grows and shrinks
// by a reserve, so that a list that grows, a table freed and one made again, and the helpers'
// meshes reuse pages already given instead of asking the system for fresh, zeroed ones.
// (Measured over the largest packaged files: 0.9 of the time; the older ones as before.)
void shape_heap() {
    (void)mallopt(M_MMAP_THRESHOLD, own_mapping_from);
    (void)mallopt(M_TOP_PAD, heap_reserve);
}

}  // namespace

int main(int argc, char** argv) {
    shape_heap();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--header") return finish(probe_header(args[1]));
    if (args.size() == 2 && args[0] == "--members") return finish(probe_members(args[1]));
    if (args.size() == 2 && args[0] == "--decoded") return finish(probe_decoded(args[1]));
    if (args.size() == 2 && args[0] == "--scene") return finish(probe_scene(args[1]));
    if (args.size() == 2 && args[0] == "--scene-digest") return finish(probe_scene_digest(args[1]));
    if (args.size() == 3 && args[0] == "--thumbnail") return finish(probe_thumbnail(args[1], args[2]));
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--prepared") return finish(run_prepared(argv));
    std::fputs(skp_probe::usage.data(), stderr);
    return 2;
}
