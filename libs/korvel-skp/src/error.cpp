/*
 * Turns the error enums and error records into text. The numeric value of an enumerator is the
 * index into a constant table, so the rows must stand in the order of the enumerators, and a value
 * past the end makes at() throw std::out_of_range. The views handed out point at string literals,
 * so they stay valid for the whole run of the program. SkpError::text() joins its message with
 * whichever context fields are set.
 */
#include "korvel_skp/error.hpp"

#include <array>
#include <charconv>

namespace korvel_skp {

std::string_view name_of(DecodeErrorKind kind) {
    static constexpr std::array<std::string_view, 5> names = {"OutOfRange", "Overflow", "Runtime", "ResourceLimit",
                                                              "Cancelled"};
    return names.at(static_cast<std::size_t>(kind));
}

std::string DecodeError::debug() const {
    std::string out = "Error { kind: ";
    out += name_of(kind_);
    out += ", message: \"";
    out += message();
    out += "\" }";
    return out;
}

namespace {

struct KindRow {
    std::string_view name;
    std::string_view text;
};

// The size comes from skp_error_kind_count: one row too many does not compile, but one too few
// does, and leaves an empty row at the end. A new kind needs its row at the position of its
// numeric value.
constexpr std::array<KindRow, skp_error_kind_count> kind_rows = {{
    {"NotAnArchive", "not a ZIP archive"},
    {"MissingContainer", "no ZIP container found"},
    {"OutputLimit", "ZIP extraction exceeds the output budget"},
    {"Cancelled", "ZIP extraction cancelled"},
    {"FailedFindingCentralDir", "failed finding the central directory"},
    {"InvalidHeaderOrCorrupted", "invalid header or archive is corrupted"},
    {"UnsupportedMultidisk", "multidisk archives are not supported"},
    {"TooManyFiles", "too many files"},
    {"UnsupportedCdirSize", "unsupported central directory size"},
    {"UnsupportedEncryption", "encryption is not supported"},
    {"UnsupportedMethod", "unsupported compression method"},
    {"FileReadFailed", "file read failed"},
    {"InvalidParameter", "invalid parameter"},
    {"DecompressionFailed", "decompression failed"},
    {"UnexpectedDecompressedSize", "unexpected decompressed size"},
    {"CrcCheckFailed", "CRC-32 check failed"},
}};

}  // namespace

std::string_view text_of(SkpErrorKind kind) { return kind_rows.at(static_cast<std::size_t>(kind)).text; }
std::string_view name_of(SkpErrorKind kind) { return kind_rows.at(static_cast<std::size_t>(kind)).name; }

std::string_view text_of(SkpStage stage) {
    static constexpr std::array<std::string_view, 6> texts = {"header",      "zip_extract", "tlv_walk",
                                                              "legacy_walk", "legacy_defs", "build_scene"};
    return texts.at(static_cast<std::size_t>(stage));
}

std::string SkpError::text() const {
    std::string out = message;
    if (stage) {
        out += " | stage=";
        out += text_of(*stage);
    }
    // Index and count appear only as a pair, printed as they are stored: 3 and 10 give " |
    // record=3/10".
    if (record_index && record_count) {
        out += " | record=";
        out += std::to_string(*record_index);
        out += '/';
        out += std::to_string(*record_count);
    }
    if (tag) {
        out += " | tag=";
        out += *tag;
    }
    if (offset) {
        // Sixteen hexadecimal digits hold any 64-bit value, so to_chars cannot run out of room. It
        // writes no terminating zero, which is why the digits are appended as a range. An offset
        // of 255 prints as 0xff.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, *offset, 16).ptr;
        out += " | offset=0x";
        out.append(digits, end);
    }
    if (definition_number) {
        out += " | definitionId=";
        out += std::to_string(*definition_number);
    }
    return out;
}

std::string_view name_of(SkpFailureKind kind) {
    static constexpr std::array<std::string_view, 8> names = {"NotSketchUp", "Unsupported",   "Malformed",
                                                              "OverBudget",  "Io",            "SourceChanged",
                                                              "Cancelled",   "ReaderStopped"};
    return names.at(static_cast<std::size_t>(kind));
}

}  // namespace korvel_skp
