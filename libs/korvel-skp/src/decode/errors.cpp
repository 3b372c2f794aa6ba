/*
 * Builds the decoder's errors on error_from_string, which sets the message alone, while the
 * functions that know a typed cause add the stage or a shared, immutable source beside the text.
 */
#include <memory>

#include "korvel_base/bytes.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode.hpp"

namespace korvel_skp::decode {

SkpErrorPtr new_error(std::string_view text) { return error_from_string(std::string(text)); }

SkpErrorPtr error_from_string(std::string text) {
    auto error = std::make_unique<SkpError>();
    error->message = std::move(text);
    return error;
}

SkpErrorPtr new_error_with_kind(const DecodeError& cause) {
    auto error = new_error(cause.message());
    error->stage = SkpStage::BuildScene;
    return attach_source(std::move(error), cause);
}

SkpErrorPtr attach_source(SkpErrorPtr target, const DecodeError& cause) {
    // Replaces a source set earlier; message and stage stay as they are.
    target->source = std::make_shared<const SkpErrorSource>(cause);
    return target;
}

SkpErrorPtr error_with_context(std::span<const std::uint8_t> name, SkpErrorKind kind) {
    std::string text = "ZIP entry '";
    // Names are raw bytes that need not be valid UTF-8, hence the lossy decoding.
    text += korvel_base::utf8::decode_lossy(korvel_base::bytes::as_text(name));
    text += "': ";
    text += text_of(kind);
    auto error = error_from_string(std::move(text));
    error->stage = SkpStage::ZipExtract;
    error->source = std::make_shared<const SkpErrorSource>(kind);
    return error;
}

}  // namespace korvel_skp::decode
