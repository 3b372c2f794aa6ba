#pragma once
// The seed sets of the fuzz targets, by target name; each area of readers adds its own.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel_fuzz::seeds {

using Bytes = std::vector<std::uint8_t>;
// Named seeds of one target.
using SeedSet = std::vector<std::pair<std::string, Bytes>>;

Bytes text_bytes(std::string_view text);
// The input with the byte that picks a target's way in front.
Bytes with_choice(std::uint8_t choice, const Bytes& bytes);
Bytes with_choice(std::uint8_t choice, std::string_view text);

void add_json_seeds(std::map<std::string, SeedSet>& out);
void add_state_seeds(std::map<std::string, SeedSet>& out);
void add_xml_seeds(std::map<std::string, SeedSet>& out);
void add_vuve_seeds(std::map<std::string, SeedSet>& out);
void add_bxcn_seeds(std::map<std::string, SeedSet>& out);
void add_qlz_seeds(std::map<std::string, SeedSet>& out);
void add_control_seeds(std::map<std::string, SeedSet>& out);
void add_ktx2_seeds(std::map<std::string, SeedSet>& out);
void add_platform_seeds(std::map<std::string, SeedSet>& out);
void add_image_seeds(std::map<std::string, SeedSet>& out);
void add_raster_seeds(std::map<std::string, SeedSet>& out);
void add_model_store_seeds(std::map<std::string, SeedSet>& out);
void add_pdf_seeds(std::map<std::string, SeedSet>& out);
void add_skp_seeds(std::map<std::string, SeedSet>& out);
void add_texture_seeds(std::map<std::string, SeedSet>& out);
void add_model_texture_seeds(std::map<std::string, SeedSet>& out);
void add_metadata_seeds(std::map<std::string, SeedSet>& out);
void add_sheet_metadata_seeds(std::map<std::string, SeedSet>& out);
void add_sheet_record_seeds(std::map<std::string, SeedSet>& out);
void add_label_font_seeds(std::map<std::string, SeedSet>& out);
void add_home_cache_seeds(std::map<std::string, SeedSet>& out);
void add_element_seeds(std::map<std::string, SeedSet>& out);
void add_stream_image_seeds(std::map<std::string, SeedSet>& out);
void add_model_scene_upload_seeds(std::map<std::string, SeedSet>& out);

inline std::map<std::string, SeedSet> all() {
    std::map<std::string, SeedSet> out;
    add_json_seeds(out);
    add_state_seeds(out);
    add_xml_seeds(out);
    add_vuve_seeds(out);
    add_bxcn_seeds(out);
    add_qlz_seeds(out);
    add_control_seeds(out);
    add_ktx2_seeds(out);
    add_platform_seeds(out);
    add_image_seeds(out);
    add_raster_seeds(out);
    add_model_store_seeds(out);
    add_pdf_seeds(out);
    add_skp_seeds(out);
    add_texture_seeds(out);
    add_model_texture_seeds(out);
    add_metadata_seeds(out);
    add_sheet_metadata_seeds(out);
    add_sheet_record_seeds(out);
    add_label_font_seeds(out);
    add_home_cache_seeds(out);
    add_element_seeds(out);
    add_stream_image_seeds(out);
    add_model_scene_upload_seeds(out);
    return out;
}

}  // namespace korvel_fuzz::seeds
