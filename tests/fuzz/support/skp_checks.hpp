#pragma once
// What the SketchUp decoding targets share: the decoder run over a header, with the rule every
// failure keeps (a text and a stage).

#include <optional>

#include "fuzz_check.hpp"
#include "korvel_skp/decode.hpp"

namespace korvel_fuzz {

// The decoded model, or nothing after checking the failure.
inline std::optional<korvel_skp::decode::DecodedModel> decode_checked(const korvel_skp::SkpHeader& header) {
    korvel_skp::zip::ExtractionBudget budget{{}, 1 << 24};
    auto model = korvel_skp::decode::decode_model(header, budget);
    if (!model) {
        FUZZ_CHECK(!model.error()->message.empty());
        FUZZ_CHECK(model.error()->stage.has_value());
        return std::nullopt;
    }
    return std::move(*model);
}

}  // namespace korvel_fuzz
