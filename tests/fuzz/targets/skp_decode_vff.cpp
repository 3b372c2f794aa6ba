// The decoder of packaged models over a package whose "model.dat" is the input, beside a fixed
// material, style, environment and meta member; the package is written with stored members.
//
// Invariants: the decoder returns a model or one error with a text and a stage; a model always
// has the default layer; nothing reads outside the input (the sanitizers watch).

#include "fuzz_check.hpp"
#include "skp_checks.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace zip = korvel_testkit::zip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<zip::Member> fixed = {
        {.name = "materials/Layer_Walls/material.xml",
         .data = korvel_testkit::ascii(R"(<material name="Layer_Walls" colorRed="10"><texture textureFilename="t.png"/></material>)")},
        {.name = "materials/Layer_Walls/t.png", .data = korvel_testkit::ascii("PNG")},
        {.name = "styles/[S]/style.xml", .data = korvel_testkit::ascii(R"(<style name="S"><item id="2002"><variant>-1</variant></item></style>)")},
        {.name = "environments/Sky/environment.xml", .data = korvel_testkit::ascii(R"(<environment ibl_filename="sky.hdr"/>)")},
        {.name = "environments/Sky/sky.hdr", .data = korvel_testkit::ascii("HDR")},
    };
    std::vector<zip::Member> members = fixed;
    members.insert(members.begin(), {.name = "model.dat", .data = korvel_testkit::Bytes(data, data + size)});
    const auto file = korvel_testkit::skp::packaged(zip::build(members));
    const auto header = korvel_skp::header::read_header(file);
    FUZZ_CHECK(header.has_value());
    const auto model = korvel_fuzz::decode_checked(*header);
    if (!model) return 0;
    FUZZ_CHECK(model->layer_flags.contains("Layer0"));
    FUZZ_CHECK(model->layer_names.contains(1));
    return 0;
}
