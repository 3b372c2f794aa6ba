#pragma once
// The descriptions a package carries beside its records: material, style and environment
// documents (small XML files), and the shadow time records. None of these readers fails: what
// cannot be read is absent or takes its default.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/decode/vff/records.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_skp::decode::vff::shadow {

namespace limits {
inline constexpr std::uint64_t document_bytes = 1'048'576;
inline constexpr std::uint32_t document_nodes = 16'384;
}  // namespace limits

// The shadow time of a 516 or 29006 payload (its first 26000 record, that record's first 26001
// record, four bytes of seconds since 1970).
std::optional<ShadowTime> read_shadow_info(Bytes payload);
// The date and time of a count of seconds since 1970-01-01 00:00 UTC.
std::optional<ShadowTime> shadow_time_of(std::uint64_t seconds);

struct MaterialDescription {
    std::string name = "unknown";
    struct Texture {
        std::string file_name;
        double x_scale = 0;
        double y_scale = 0;
    };
    std::optional<Texture> texture;
    std::string image_path;
    double opacity = 1;
    bool roughness_enabled = false;
    float roughness_factor = 0;
    bool metalness_enabled = false;
    float metalness_factor = 0;
    std::array<std::int32_t, 3> color{128, 128, 128};
    std::int32_t colorize_type = 0;
    bool colorized = false;
};

struct ScreenImage {
    std::string name;
    std::string path;
    std::string file_name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct StyleDescription {
    std::string name;
    std::string desc;
    std::map<std::int32_t, std::pair<std::int32_t, std::string>> items;  // id → (type, raw inner text)
    std::optional<std::int32_t> item_2002;
    std::optional<std::int32_t> item_2003;
    std::vector<ScreenImage> screen_images;
};

// At most 1 MiB of UTF-8, no document type declaration, at most 16,384 nodes (and the tree
// reader's depth of 32); anything else gives no document.
std::optional<korvel_vuve::xml::Document> parse_document(Bytes bytes);
// The first attribute whose local name is `name`, else the first without a namespace whose name
// equals it ignoring ASCII case.
std::optional<std::string_view> attribute(korvel_vuve::xml::Node element, std::string_view name);

std::optional<MaterialDescription> read_material_xml(Bytes bytes);
std::optional<StyleDescription> read_style_xml(Bytes bytes);
std::optional<ScreenImage> read_screen_image(korvel_vuve::xml::Node element);

}  // namespace korvel_skp::decode::vff::shadow

namespace korvel_skp::decode::vff {
// An environment description: its five settings (all or none) and its image file name.
std::optional<EnvironmentDescription> read_environment(Bytes bytes);
}  // namespace korvel_skp::decode::vff
