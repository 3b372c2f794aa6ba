#pragma once
// The failure vocabulary of the SketchUp reader.
//
// - `DecodeError`: what the binary readers, the record framing and the walkers fail with (a kind
//   and a text).
// - `SkpErrorKind`: the failures of the ZIP layer, each with its fixed text.
// - `SkpError`: the failure that leaves the model decoder: a text with the stage, the record and
//   the definition it concerns, and the lower failure that caused it. It is made once on the heap
//   and handed on as one owning pointer (`SkpErrorPtr`).
// - `SkpFailure`: what the reader's entry points hand outward, a text with one of eight kinds.
//   Whether a failure counts as damage, an overrun or a cancellation is decided from the cause
//   an `SkpError` keeps, so budgets and cancellations are never reported as damaged files.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvel_skp {

enum class DecodeErrorKind : std::uint8_t { OutOfRange = 0, Overflow = 1, Runtime = 2, ResourceLimit = 3, Cancelled = 4 };
std::string_view name_of(DecodeErrorKind kind);

// Most decoder failures carry a fixed text of the program, which costs no allocation; the rest
// own a text built where they arose.
class DecodeError {
public:
    // A text of the program (a literal, or a constant of static storage through `fixed`).
    template <std::size_t N>
    DecodeError(DecodeErrorKind kind, const char (&text)[N]) : kind_(kind), fixed_(text, N - 1) {}
    static DecodeError fixed(DecodeErrorKind kind, std::string_view static_text) {
        DecodeError error(kind, "");
        error.fixed_ = static_text;
        return error;
    }
    DecodeError(DecodeErrorKind kind, std::string owned_text)
        : kind_(kind), owned_(std::move(owned_text)), has_owned_(true) {}

    DecodeErrorKind kind() const { return kind_; }
    std::string_view message() const { return has_owned_ ? std::string_view(owned_) : fixed_; }
    // "Error { kind: Runtime, message: \"...\" }", for diagnostics.
    std::string debug() const;
    bool operator==(const DecodeError& other) const { return kind_ == other.kind_ && message() == other.message(); }

private:
    DecodeErrorKind kind_;
    std::string_view fixed_;
    std::string owned_;
    bool has_owned_ = false;
};

enum class SkpErrorKind : std::uint8_t {
    NotAnArchive = 0,
    MissingContainer = 1,
    OutputLimit = 2,
    Cancelled = 3,
    FailedFindingCentralDir = 4,
    InvalidHeaderOrCorrupted = 5,
    UnsupportedMultidisk = 6,
    TooManyFiles = 7,
    UnsupportedCdirSize = 8,
    UnsupportedEncryption = 9,
    UnsupportedMethod = 10,
    FileReadFailed = 11,
    InvalidParameter = 12,
    DecompressionFailed = 13,
    UnexpectedDecompressedSize = 14,
    CrcCheckFailed = 15,
};
inline constexpr int skp_error_kind_count = 16;
std::string_view text_of(SkpErrorKind kind);
std::string_view name_of(SkpErrorKind kind);

enum class SkpStage : std::uint8_t {
    Header = 0,
    ZipExtract = 1,
    TlvWalk = 2,
    LegacyWalk = 3,
    LegacyDefs = 4,
    BuildScene = 5,
};
std::string_view text_of(SkpStage stage);

// The lower failure an `SkpError` keeps: a ZIP kind or a decoder failure.
using SkpErrorSource = std::variant<SkpErrorKind, DecodeError>;

struct SkpError {
    std::string message;
    std::optional<SkpStage> stage;
    // The zero-based position of the failing record and the number of records it counts among;
    // the text form shows them only together.
    std::optional<std::uint64_t> record_index;
    std::optional<std::uint64_t> record_count;
    std::optional<std::string> tag;
    std::optional<std::uint64_t> offset;
    std::optional<std::int64_t> definition_number;
    std::shared_ptr<const SkpErrorSource> source;

    // The message followed by " | stage=…", " | record=i/n", " | tag=…", " | offset=0x…" and
    // " | definitionId=…" for each part that is present.
    std::string text() const;
};
using SkpErrorPtr = std::unique_ptr<SkpError>;

enum class SkpFailureKind : std::uint8_t {
    NotSketchUp = 0,
    Unsupported = 1,
    Malformed = 2,
    OverBudget = 3,
    Io = 4,
    SourceChanged = 5,
    Cancelled = 6,
    ReaderStopped = 7,
};
std::string_view name_of(SkpFailureKind kind);

struct SkpFailure {
    SkpFailureKind kind = SkpFailureKind::Malformed;
    std::string message;

    const std::string& text() const { return message; }
    bool operator==(const SkpFailure&) const = default;
};
// The failure type of the reader's outward entry points, under the name the file decoding uses.
using SkpReadFailure = SkpFailure;

namespace texts {
inline constexpr std::string_view reading_cancelled = "SketchUp reading cancelled";
inline constexpr std::string_view reader_stopped = "SketchUp reader stopped unexpectedly: ";
inline constexpr std::string_view no_message = "no message";
inline constexpr std::string_view not_sketchup = "not a SketchUp model: ";
}  // namespace texts

// The failure of a reader that stopped on a fault: "SketchUp reader stopped unexpectedly: " and
// the fault's text.
inline SkpFailure reader_stopped(std::string_view fault) {
    return SkpFailure{SkpFailureKind::ReaderStopped, std::string(texts::reader_stopped) + std::string(fault)};
}

// Runs `body` (whose result is an std::expected<T, SkpFailure>) so that no exception escapes
// it: an exception's text, or "no message" for a thrown value that is not an exception, becomes
// the ReaderStopped failure.
template <class Body>
auto guard_reader_faults(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        return std::unexpected(reader_stopped(e.what()));
    } catch (...) {
        return std::unexpected(reader_stopped(texts::no_message));
    }
}

}  // namespace korvel_skp
