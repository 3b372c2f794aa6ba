/*
 * Turns a section's values into what its shaders read: a uniform block, three flags that select
 * shader definitions, and image bindings. The flags form a key, and definitions_of is the one
 * place that maps it to names, so pipeline specialisation and the GLSL programs pick the same
 * variant. The values then leave by two routes: build_bind_group resolves images to ids and may
 * ask the caller to try again, while device_record attaches the programs, block and images to a
 * copy of the base material. Both routes pack the block through section_data, which holds the byte
 * layout.
 */
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/model/section/programs.hpp"
#include "korvel_render/model/section/sky.hpp"

#include <bit>
#include <memory>
#include <cstring>

namespace korvel_render::model::section {

namespace {

void put_u32(SectionData& out, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
void put_f32(SectionData& out, std::size_t at, float v) { put_u32(out, at, std::bit_cast<std::uint32_t>(v)); }
template <std::size_t N>
void put_floats(SectionData& out, std::size_t at, const std::array<float, N>& v) {
    for (std::size_t k = 0; k < N; ++k) put_f32(out, at + 4 * k, v[k]);
}

}  // namespace

// Offsets follow std140: daylight starts at 48, not 44, because a vec3 aligns to 16, and the gap
// stays zero. Without a region its rect, levels and sampling stay zero too; the shader reads them
// just under the region definition.
SectionData section_data(const Section& s) {
    SectionData out{};
    put_floats(out, 0, s.plane);
    if (s.region) {
        for (std::size_t k = 0; k < 4; ++k) put_u32(out, 16 + 4 * k, s.region->rect[k]);
        put_u32(out, 32, s.region->levels);
        put_u32(out, 36, s.region->sampling);
    }
    put_u32(out, 40, s.enhanced ? 1u : 0u);
    put_floats(out, 48, s.daylight);
    put_floats(out, 64, s.mirror_plane);
    put_floats(out, 80, s.sky_origin);
    put_floats(out, 96, s.sky_size);
    return out;
}

// enhanced is left out of the key: it travels in the block and is tested while the shader runs, so
// switching it needs no other program.
SectionKey key_of(const Section& s) { return SectionKey{s.region.has_value(), s.zone_fill, s.glazing}; }

std::vector<ShaderDefinition> definitions_of(const SectionKey& key) {
    std::vector<ShaderDefinition> out;
    if (key.region) out.push_back({std::string(definitions::atlas_region), true});
    if (key.zone_fill) out.push_back({std::string(definitions::zone_fill), true});
    if (key.glazing) out.push_back({std::string(definitions::glazing), true});
    return out;
}

engine::Handle<engine::Shader> shader_handle(std::string_view path) {
    // A stable 128-bit identity from the path: two 64-bit FNV-1a runs with different seeds.
    auto fnv = [&](std::uint64_t h) {
        // Unsigned wrap at 64 bits is part of the hash. The bytes are read as unsigned char
        // because a sign-extended byte above 0x7f would disturb the upper bits as well.
        for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ull;
        return h;
    };
    const std::uint64_t a = fnv(0xcbf29ce484222325ull), b = fnv(0x84222325cbf29ce4ull);
    engine::AssetUuid bytes{};
    for (std::size_t k = 0; k < 8; ++k) {
        // High byte first, so the identity does not depend on the host's byte order: a fills bytes
        // 0 to 7 and b fills 8 to 15.
        bytes[k] = static_cast<std::uint8_t>(a >> (56 - 8 * k));
        bytes[8 + k] = static_cast<std::uint8_t>(b >> (56 - 8 * k));
    }
    return engine::Handle<engine::Shader>::uuid(bytes);
}

ShaderStage fragment_stage(Pass pass) {
    return ShaderStage{std::string(pass == Pass::Main ? shaders::section : shaders::section_depth), std::string(shaders::entry),
                       {}, pass == Pass::Main};
}

void specialise(PipelineSpec& pipeline, const SectionKey& key) {
    // A pass without a fragment stage gets the depth one: the cut is a discard, and without it the
    // removed side would still write depth. The key's definitions are appended, so a second call
    // on the same pipeline would repeat them.
    if (!pipeline.fragment)
        pipeline.fragment = ShaderStage{std::string(shaders::section_depth), std::string(shaders::entry),
                                        pipeline.vertex.definitions, false};
    for (auto& d : definitions_of(key)) pipeline.fragment->definitions.push_back(std::move(d));
}

std::string_view name_of(SampleType type) {
    switch (type) {
        case SampleType::FilterableFloat: return "filterable float";
        case SampleType::UnfilterableFloat: return "unfilterable float";
        case SampleType::Depth: return "depth";
        case SampleType::Sint: return "signed integer";
        case SampleType::Uint: return "unsigned integer";
        case SampleType::None: return "no single sample type";
    }
    return "no single sample type";
}

SampleType sample_type(ImageFormat format, bool float32_filterable) {
    switch (format) {
        case ImageFormat::R8Unorm:
        case ImageFormat::Rgba8Unorm:
        case ImageFormat::Rgba8Srgb:
        case ImageFormat::Rgba16Float: return SampleType::FilterableFloat;
        case ImageFormat::R32Float:
        case ImageFormat::Rgba32Float: return float32_filterable ? SampleType::FilterableFloat : SampleType::UnfilterableFloat;
        case ImageFormat::R32Uint: return SampleType::Uint;
        case ImageFormat::R8Sint: return SampleType::Sint;
        case ImageFormat::Depth32Float: return SampleType::Depth;
        // This format holds depth and stencil together, so no single sample type describes it.
        case ImageFormat::Depth24Stencil8: return SampleType::None;
    }
    return SampleType::None;
}

std::string InvalidSamplerType::message() const {
    return "Invalid sampler type at binding " + std::to_string(binding) + ": found " + std::string(name_of(found)) +
           ", expected " + std::string(name_of(expected));
}

// Images are resolved in the order sky, mirror, atlas and the first error is returned. A mirror of
// the wrong format is therefore not reported while the sky volume is still unprepared. An absent
// image takes its fallback without a format check.
std::expected<BindGroup, BindGroupError> build_bind_group(const Section& section, const ImageLookup& prepared,
                                                          const VolumeLookup& volumes, const Fallbacks& fallbacks,
                                                          bool float32_filterable) {
    BindGroup out;
    // One image field: the fallback when absent, a retry when not prepared, the sampler's check.
    auto image = [&](const auto& field, const auto& lookup, const PreparedImage& fallback,
                     std::optional<std::uint32_t> sampler) -> std::expected<std::uint64_t, BindGroupError> {
        if (!field) return fallback.id;
        auto got = lookup(*field);
        if (!got) return std::unexpected(BindGroupError{RetryNextUpdate{}});
        if (sampler) {
            const SampleType type = sample_type(got->format, float32_filterable);
            if (type != SampleType::FilterableFloat)
                return std::unexpected(BindGroupError{InvalidSamplerType{*sampler, type, SampleType::FilterableFloat}});
        }
        return got->id;
    };
    auto sky = image(section.sky, volumes, fallbacks.d3, bindings::sky_sampler);
    if (!sky) return std::unexpected(sky.error());
    auto mirror = image(section.mirror, prepared, fallbacks.d2, bindings::mirror_sampler);
    if (!mirror) return std::unexpected(mirror.error());
    // The atlas names no sampler: region_level reads it with texelFetch and blends by itself, so
    // an R32Float atlas passes here even where such a format cannot be filtered.
    auto atlas = image(section.atlas, prepared, fallbacks.d2, std::nullopt);
    if (!atlas) return std::unexpected(atlas.error());
    out.sky_volume = *sky;
    out.mirror_texture = *mirror;
    out.region_texture = *atlas;
    out.data = section_data(section);
    return out;
}

void register_shaders(engine::App& app) { engine::add_material_extension<Section>(app); }

engine::StandardMaterial device_record(const engine::ExtendedMaterial<Section>& material) {
    engine::StandardMaterial record = material.base;
    const Section& section = material.extension;
    const SectionKey key = key_of(section);
    auto program = std::make_shared<engine::MaterialProgram>();
    program->main = programs::main_pipeline(key);
    program->depth = programs::depth_pipeline(key);
    // A copy, because the input is const. With sky_size.x at 0, sky_visibility returns 1 before it
    // reads the volume.
    Section sent = section;
    // Without a volume image the block says there is no volume (the engine's fallback volume
    // would leave reflections as they are too).
    if (!section.sky) sent.sky_size = {0, 0, 0, 0};
    const SectionData data = section_data(sent);
    program->block.assign(data.begin(), data.end());
    program->block_plane = true;
    // Slots 0, 1 and 2 feed the samplers at bindings 3, 4 and 5. The mirror is passed for glazing
    // alone, since its sampler is declared under that definition.
    program->images[0] = section.atlas;
    program->images[1] = section.glazing ? section.mirror : std::nullopt;
    if (section.sky) program->images[2] = sky::render::device_image(*section.sky);
    record.program = std::move(program);
    return record;
}

}  // namespace korvel_render::model::section
