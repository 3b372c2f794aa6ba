#pragma once
// Fixture writer for whole older .skp files on top of the object archive writer: the model
// section the reader starts at, the camera record whose trailer holds the style colours, the
// scene page list after the section, and page heads as a damaged list leaves them.
//
//     Writer w(17, 5);
//     style_camera(w, {255, 255, 255}, {164, 178, 187});  // before the section: slots 5 and 6
//     const auto model = model_section(w, spec);          // CMaterial's class record at 7
//     page_list(w, {PageSpec{}});
//     const Bytes skp = file("{17.3.116}", w);

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvel_testkit/legacy_writer.hpp"

namespace korvel_testkit::legacy {

using Rgb = std::array<std::uint8_t, 3>;

struct ModelSpec {
    std::vector<MaterialSpec> materials;
    std::vector<LayerSpec> layers{LayerSpec{}};
    std::size_t nulls_after_layer = 0;           // null tags written after each layer
    std::size_t current_layer = 0;               // index into `layers`
    std::vector<DefinitionSpec> definitions;
    std::function<void(Writer&)> root_entities;  // writes the top-level entities
    std::uint32_t root_count = 0;
    // Counts written in place of the true ones.
    std::optional<std::uint32_t> material_count;
    std::optional<std::uint32_t> layer_count;
    std::optional<std::uint32_t> definition_count;
    std::uint32_t spare_word = 0;                // the u32 between the materials and the layers
    std::function<void(Writer&)> before_definitions;  // bytes between the count and the definitions
    std::function<void(Writer&)> before_roots;        // bytes between the definitions and the root count
};

struct ModelSlots {
    std::vector<std::uint64_t> materials;
    std::vector<std::size_t> material_offsets;
    std::vector<std::uint64_t> layers;
    std::vector<std::uint64_t> definitions;
    std::size_t start = 0;  // the offset of the first CMaterial (or CLayer) class record
};
// The material count and the materials, the spare word (and byte after version 16), the layer
// count (from version 4) and the layers, the current layer's back-reference, the definitions and
// the top-level entities.
ModelSlots model_section(Writer& w, const ModelSpec& spec);

// A CCamera class record of schema 5 with its body, then the pattern that marks the style
// colours and the two colours at the offset the version gives (63 up to version 16, 64 for 17
// and 18, 65 for 19, 66 for 20).
void style_camera(Writer& w, const Rgb& first, const Rgb& second, std::uint16_t schema = 5);

struct CameraSpec {
    Point eye{1, 2, 3};
    Point target{0, 0, 0};
    Point up{0, 0, 1};
    std::uint8_t projection = 1;  // 0: parallel
    double field_of_view = 30;
    double value = 0;
};
struct StyleValue {
    std::uint32_t type = 4;
    Bytes value = Bytes(4, 0);
};
struct StyleSpec {
    std::uint16_t schema = 2;
    std::uint8_t flag_byte = 0;
    std::vector<std::vector<StyleValue>> groups;
};
struct PageSpec {
    std::uint16_t schema = 12;
    std::uint8_t flag_byte = 0;  // schema above 12: followed by one byte per set bit
    std::string name = "Scene 1";
    std::uint32_t flags = 0;
    std::optional<CameraSpec> camera;  // schema 15 writes it when flags bit 0 is set
    std::optional<Bytes> dib;          // schemas below 15
    std::optional<StyleSpec> style;    // with flags bit 1, after the fixed rendering options
    std::size_t rendering_bytes = 0;   // 0: the size the version gives
    std::vector<std::uint64_t> object_refs;
    std::vector<std::uint64_t> hidden_layers;
    std::vector<std::uint64_t> extra_refs;
    Bytes thumbnail;
};
// A camera object in the page layout (class record or class reference).
void page_camera(Writer& w, const CameraSpec& camera);
// The count, the pages (CViewPage's class record on the first), then the closing null tag.
void page_list(Writer& w, const std::vector<PageSpec>& pages, std::optional<std::uint32_t> count = std::nullopt);

// A page head as the recovery looks for it: the name, an empty string, the flags, a null tag
// for each of the camera and the bitmap, and with flag 0x20 the hidden layers' slots and `end`.
void page_head(Writer& w, std::string_view name, std::uint32_t flags, const std::vector<std::uint16_t>& hidden = {},
               std::uint32_t end = 1);

// The file: the header with `version` (braced) and the writer's bytes.
Bytes file(std::string_view version, const Writer& w);

}  // namespace korvel_testkit::legacy
