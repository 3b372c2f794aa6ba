/*
 * Declares the parts from which one map of fuzz inputs is built, and all(), which builds it. A
 * single map goes by reference through the function of each area in turn; an area looks up its
 * targets by name, which creates a missing set, and puts named byte strings there. Some areas
 * append to a set and others assign a whole one, so an area that assigns to a target another area
 * also fills would drop what was there before. text_bytes and with_choice turn text and a leading
 * choice byte into the bytes of a seed.
 */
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

// A plain string literal becomes a view that ends at its first zero byte, so text with a zero
// inside has to come as a std::string or a view of known length.
Bytes text_bytes(std::string_view text);
// The input with the byte that picks a target's way in front.
Bytes with_choice(std::uint8_t choice, const Bytes& bytes);
// Takes text directly, without a step through text_bytes. The view has to last only for the call,
// since the result owns its bytes.
Bytes with_choice(std::uint8_t choice, std::string_view text);

// Each area's seeds, in a namespace named after its file: the seed writer compiles its files in
// batches, where the helpers of one file must not meet another's.
namespace json_seeds { void add_json_seeds(std::map<std::string, SeedSet>& out); }
namespace state_seeds { void add_state_seeds(std::map<std::string, SeedSet>& out); }
namespace xml_seeds { void add_xml_seeds(std::map<std::string, SeedSet>& out); }
namespace vuve_seeds { void add_vuve_seeds(std::map<std::string, SeedSet>& out); }
namespace bxcn_seeds { void add_bxcn_seeds(std::map<std::string, SeedSet>& out); }
namespace qlz_seeds { void add_qlz_seeds(std::map<std::string, SeedSet>& out); }
namespace control_seeds { void add_control_seeds(std::map<std::string, SeedSet>& out); }
namespace ktx2_seeds { void add_ktx2_seeds(std::map<std::string, SeedSet>& out); }
namespace platform_seeds { void add_platform_seeds(std::map<std::string, SeedSet>& out); }
namespace image_seeds { void add_image_seeds(std::map<std::string, SeedSet>& out); }
namespace raster_seeds { void add_raster_seeds(std::map<std::string, SeedSet>& out); }
namespace model_store_seeds { void add_model_store_seeds(std::map<std::string, SeedSet>& out); }
namespace pdf_seeds { void add_pdf_seeds(std::map<std::string, SeedSet>& out); }
namespace skp_seeds { void add_skp_seeds(std::map<std::string, SeedSet>& out); }
namespace texture_seeds { void add_texture_seeds(std::map<std::string, SeedSet>& out); }
namespace model_texture_seeds { void add_model_texture_seeds(std::map<std::string, SeedSet>& out); }
namespace metadata_seeds { void add_metadata_seeds(std::map<std::string, SeedSet>& out); }
namespace sheet_metadata_seeds { void add_sheet_metadata_seeds(std::map<std::string, SeedSet>& out); }
namespace sheet_records_seeds { void add_sheet_record_seeds(std::map<std::string, SeedSet>& out); }
namespace label_font_seeds { void add_label_font_seeds(std::map<std::string, SeedSet>& out); }
namespace home_cache_seeds { void add_home_cache_seeds(std::map<std::string, SeedSet>& out); }
namespace element_seeds { void add_element_seeds(std::map<std::string, SeedSet>& out); }
namespace stream_image_seeds { void add_stream_image_seeds(std::map<std::string, SeedSet>& out); }
namespace model_scene_upload_seeds { void add_model_scene_upload_seeds(std::map<std::string, SeedSet>& out); }

// A new area needs a declaration above and a call here: with the declaration alone everything
// still compiles, and its seeds are simply absent from the map. The function is inline because its
// body stands in a header that several source files include. Each call builds the whole map anew,
// so a caller may change its copy freely.
inline std::map<std::string, SeedSet> all() {
    std::map<std::string, SeedSet> out;
    json_seeds::add_json_seeds(out);
    state_seeds::add_state_seeds(out);
    xml_seeds::add_xml_seeds(out);
    vuve_seeds::add_vuve_seeds(out);
    bxcn_seeds::add_bxcn_seeds(out);
    qlz_seeds::add_qlz_seeds(out);
    control_seeds::add_control_seeds(out);
    ktx2_seeds::add_ktx2_seeds(out);
    platform_seeds::add_platform_seeds(out);
    image_seeds::add_image_seeds(out);
    raster_seeds::add_raster_seeds(out);
    model_store_seeds::add_model_store_seeds(out);
    pdf_seeds::add_pdf_seeds(out);
    skp_seeds::add_skp_seeds(out);
    texture_seeds::add_texture_seeds(out);
    model_texture_seeds::add_model_texture_seeds(out);
    metadata_seeds::add_metadata_seeds(out);
    sheet_metadata_seeds::add_sheet_metadata_seeds(out);
    sheet_records_seeds::add_sheet_record_seeds(out);
    label_font_seeds::add_label_font_seeds(out);
    home_cache_seeds::add_home_cache_seeds(out);
    element_seeds::add_element_seeds(out);
    stream_image_seeds::add_stream_image_seeds(out);
    model_scene_upload_seeds::add_model_scene_upload_seeds(out);
    return out;
}

}  // namespace korvel_fuzz::seeds
