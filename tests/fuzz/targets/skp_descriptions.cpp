// The description documents of a package: material, style and environment documents. The first
// byte picks the reader.
//
// Invariants: none of them fails outright; opacity stays within 0 to 1; a rotation angle lies
// in [0, 360); gains are not negative; item ids are not negative.

#include "fuzz_check.hpp"
#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/shadow.hpp"

namespace vff = korvel_skp::decode::vff;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 3);
    const std::span<const std::uint8_t> bytes(input.data, input.size);
    switch (input.choice) {
    case 0:
        if (const auto material = vff::shadow::read_material_xml(bytes)) {
            FUZZ_CHECK(material->opacity >= 0 && material->opacity <= 1);
            FUZZ_CHECK(!material->name.empty());
            if (material->roughness_enabled) FUZZ_CHECK(material->roughness_factor >= 0 && material->roughness_factor <= 1);
        }
        break;
    case 1:
        if (const auto style = vff::shadow::read_style_xml(bytes))
            for (const auto& [id, item] : style->items) FUZZ_CHECK(id >= 0);
        break;
    default: {
        const auto environment = vff::read_environment(bytes);
        if (environment && environment->settings) {
            FUZZ_CHECK(environment->settings->rotation_angle >= 0 && environment->settings->rotation_angle < 360);
            FUZZ_CHECK(environment->settings->skybox_gain >= 0 && environment->settings->reflection_gain >= 0);
        }
        FUZZ_CHECK(!environment || environment->ibl_file_name.find('/') == std::string::npos);
    }
    }
    return 0;
}
