// The road of older files over an archive from the input, behind a header whose version the
// first byte picks (5, 6, 8, 14, 16, 17, 18, 19, 20 or 21, none with the package marker).
//
// Invariants: the decoder returns a model or one error with a text and a stage; a model has
// the default layer, says how its archive was read, and keeps at most 10,000 scenes; every
// face's material the model names is a material of the archive; nothing reads outside the
// input (the sanitizers watch).

#include <string>

#include "fuzz_check.hpp"
#include "skp_checks.hpp"
#include "korvel_testkit/skp_writer.hpp"

namespace {

constexpr int versions[] = {5, 6, 8, 14, 16, 17, 18, 19, 20, 21};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int version = versions[data[0] % std::size(versions)];
    korvel_testkit::Bytes file = korvel_testkit::skp::header("{" + std::to_string(version) + ".0.1}");
    file.insert(file.end(), data + 1, data + size);
    const auto header = korvel_skp::header::read_header(file);
    FUZZ_CHECK(header.has_value() && !header->vff_marker);
    const auto model = korvel_fuzz::decode_checked(*header);
    if (!model) return 0;
    FUZZ_CHECK(model->layer_flags.contains("Layer0"));
    FUZZ_CHECK(model->legacy_reading.has_value());
    FUZZ_CHECK(model->legacy_reading->attempts >= 1 && model->legacy_reading->attempts <= 1024);
    FUZZ_CHECK(model->scenes.size() <= 10'000);
    for (const auto& [name, material] : model->materials_by_name) FUZZ_CHECK(material && material->name == name);
    return 0;
}
