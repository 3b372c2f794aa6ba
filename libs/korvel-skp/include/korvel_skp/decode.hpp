#pragma once
// The SketchUp model decoder's own failures: making an `SkpError` and attaching its cause.

#include <span>
#include <string>
#include <string_view>

#include "korvel_skp/error.hpp"

namespace korvel_skp::decode {

// An error with a copy of `text` and nothing else set.
SkpErrorPtr new_error(std::string_view text);
// The same, taking a text that is already built.
SkpErrorPtr error_from_string(std::string text);
// An error of stage build_scene with the decoder failure's text, keeping the failure as its cause.
SkpErrorPtr new_error_with_kind(const DecodeError& error);
// Makes `error` the cause of `target` (replacing an earlier one) and hands `target` back.
SkpErrorPtr attach_source(SkpErrorPtr target, const DecodeError& error);
// The failure of one ZIP member: "ZIP entry 'NAME': " and the kind's text, stage zip_extract,
// caused by `kind`. The name's bytes are read as UTF-8 with bad sequences replaced.
SkpErrorPtr error_with_context(std::span<const std::uint8_t> name, SkpErrorKind kind);

}  // namespace korvel_skp::decode

#include <optional>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"

namespace korvel_skp::decode {

namespace texts {
inline constexpr std::string_view records_cancelled = "VFF record decoding cancelled";
}  // namespace texts

// The whole file decoded into one model. `budget` holds the cancel check and the output bytes
// left for the package's members (shared by every member extracted for this model).
std::expected<DecodedModel, SkpErrorPtr> decode_model(const SkpHeader& header, zip::ExtractionBudget& budget);

// The model's meta text: the first 109 record inside nested first 100 records (at most 64).
std::optional<std::string> read_meta_text(std::span<const std::uint8_t> bytes);

}  // namespace korvel_skp::decode
