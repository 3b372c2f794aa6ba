/*
 * Reads and writes the options of a still as a JSON object whose fields may each be left out. The
 * reader passes a field table to `read_record`, which reports each field by its position, and that
 * position picks the member to fill. The writer emits just the members that hold a value, so an
 * unset option stays absent.
 */
#include "korvel_control/still.hpp"

#include "decode_support.hpp"

namespace korvel_control::still {

namespace {

using namespace detail;
using korvel_base::json::read_bool;
using korvel_base::json::read_f32;
using korvel_base::json::read_option;
using korvel_base::json::read_u32;

// Positions here are the case numbers in `read_still_options`: "sky_light" is entry 5 and is read
// by case 5. A row inserted in the middle shifts the later ones, and as many are floats, the
// mismatch would compile and fill the wrong members.
constexpr Field fields[] = {
    {"size", defaulted},           {"samples", defaulted},      {"denoise", defaulted},
    {"exposure", defaulted},       {"max_bounces", defaulted},  {"sky_light", defaulted},
    {"indirect_light", defaulted}, {"sun_strength", defaulted}, {"sun_softness", defaulted},
    {"shadows", defaulted},        {"midtones", defaulted},     {"highlights", defaulted},
    {"white_balance", defaulted},
};
constexpr RecordShape shape{"struct StillOptions", fields};

}  // namespace

JsonResult<StillOptions> read_still_options(Input in) {
    StillOptions o;
    TRY(korvel_base::json::read_record(in, shape, [&](std::size_t field, Input v) -> JsonResult<void> {
        switch (field) {
        case 0: o.size = TRY(read_option(v, read_u32_pair)); break;
        case 1: o.samples = TRY(read_option(v, read_u32)); break;
        case 2: o.denoise = TRY(read_option(v, read_bool)); break;
        case 3: o.exposure = TRY(read_option(v, read_f32)); break;
        case 4: o.max_bounces = TRY(read_option(v, read_u32)); break;
        case 5: o.sky_light = TRY(read_option(v, read_f32)); break;
        case 6: o.indirect_light = TRY(read_option(v, read_f32)); break;
        case 7: o.sun_strength = TRY(read_option(v, read_f32)); break;
        case 8: o.sun_softness = TRY(read_option(v, read_f32)); break;
        case 9: o.shadows = TRY(read_option(v, read_f32)); break;
        case 10: o.midtones = TRY(read_option(v, read_f32)); break;
        case 11: o.highlights = TRY(read_option(v, read_f32)); break;
        case 12: o.white_balance = TRY(read_option(v, read_f32)); break;
        }
        return {};
    }));
    return o;
}

}  // namespace korvel_control::still

namespace korvel_control::still {

korvel_base::json::Value to_json(const StillOptions& o) {
    korvel_base::json::Object out;
    auto put = [&](std::string_view key, const auto& member) {
        // This tests whether the optional is set, not what it holds, so `denoise` false or an
        // exposure of 0 is still written.
        if (member) out.insert_or_assign(std::string(key), korvel_base::json::Value(*member));
    };
    // The size can't go through `put`, which wraps a single scalar; a size of 1920 by 1080 becomes
    // [1920, 1080].
    if (o.size)
        out.insert_or_assign("size", korvel_base::json::Array{korvel_base::json::Value((*o.size)[0]),
                                                              korvel_base::json::Value((*o.size)[1])});
    put("samples", o.samples);
    put("denoise", o.denoise);
    put("exposure", o.exposure);
    put("max_bounces", o.max_bounces);
    put("sky_light", o.sky_light);
    put("indirect_light", o.indirect_light);
    put("sun_strength", o.sun_strength);
    put("sun_softness", o.sun_softness);
    put("shadows", o.shadows);
    put("midtones", o.midtones);
    put("highlights", o.highlights);
    put("white_balance", o.white_balance);
    return out;
}

}  // namespace korvel_control::still
