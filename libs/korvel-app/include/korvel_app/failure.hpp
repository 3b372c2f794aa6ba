#pragma once
// The one record in which a failure reaches a user, an agent reply, a JSON event line or standard
// error: a code from a fixed list, an optional context and an optional detail bounded to 2048
// bytes where the failure is made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_content/error.hpp"

namespace korvel_app::failure {

enum class UserFailure : std::uint8_t {
    SourceUnavailable,
    SourceChanged,
    ContentUnsupported,
    ContentDamaged,
    ContentPasswordRequired,
    ContentReaderUnavailable,
    LimitTooLarge,
    LimitResource,
    Cancelled,
    ViewerFailed,
    ShowIn3dUnavailable,
    ExportNothing,
    ExportNoPaperSize,
    ExportDestinationExtension,
    ExportDestinationUnavailable,
    ExportNotSaved,
    PickerMissing,
    PickerFailed,
    SunDataMissing,
    SunDateUnusable,
    StillUnavailable,
    FlightUnavailable,
    StateUnreadable,
    StateNewer,
    StateWrite,
    CacheUnavailable,
    Internal,
};
inline constexpr std::size_t user_failure_count = 27;

namespace limits {
inline constexpr std::size_t detail_bytes = 2048;
}

// The machine key of a code ("source.unavailable") and the id of its localised message
// ("ui-failure-source-unavailable"); the message's one argument, where it has one, is the context.
std::string_view key(UserFailure code);
std::string_view message_id(UserFailure code);
// The name of the message argument that the context fills ("extension", "program"), or empty.
std::string_view message_argument(UserFailure code);
// The code whose machine key is `key`, if any.
std::optional<UserFailure> from_key(std::string_view key);

// `text` cut to at most 2048 bytes on a character boundary with "…" appended when it was longer;
// nothing for an empty text.
std::optional<std::string> bound_detail(std::string_view text);

struct Failure {
    UserFailure code = UserFailure::Internal;
    std::optional<std::string> context;
    std::optional<std::string> detail;  // never empty, at most 2048 bytes plus the ellipsis

    Failure() = default;
    explicit Failure(UserFailure c) : code(c) {}
    Failure(UserFailure c, std::optional<std::string> ctx) : code(c), context(std::move(ctx)) {}

    // A failure with the bounded detail `text` (none for an empty text).
    static Failure with_detail(UserFailure code, std::string_view text);
    static Failure with_context(UserFailure code, std::string context, std::string_view detail = {});
    // The code mapped from the content failure's kind; its text form ("Kind: message") as detail.
    static Failure from_content_error(const korvel_content::ContentError& error);

    // Key, then ": " and the context when present, then ": " and the detail when present.
    std::string fmt() const;

    bool operator==(const Failure&) const = default;
};

// The same failure with its detail replaced by the bounded form of `text`.
Failure bounded_detail(Failure failure, std::string_view text);
inline std::string_view key(const Failure& failure) { return key(failure.code); }

// The user-facing code of a content failure kind.
UserFailure code_of(korvel_content::ContentErrorKind kind);

Failure source_unavailable_from_io(std::string_view io_error_text);
Failure internal_from_conversion();

// A single-slot holder used by one export job: the first failure that a writer callback reports
// is the one the user sees.
class Recorder {
public:
    bool empty() const { return !slot_; }
    const std::optional<Failure>& peek() const { return slot_; }
    // How many failures came after the one kept.
    std::uint64_t later() const { return later_; }

private:
    friend std::string record_first(Recorder&, Failure);
    friend Failure take_recorded_or_not_saved(Recorder&, std::string_view);
    std::optional<Failure> slot_;
    std::uint64_t later_ = 0;
};

// Returns the failure's text form; stores the failure only when the recorder is empty, and
// otherwise counts it as a later one.
std::string record_first(Recorder& recorder, Failure failure);
// Empties the recorder and returns its failure, or export.not_saved with `message` as detail.
Failure take_recorded_or_not_saved(Recorder& recorder, std::string_view message);

}  // namespace korvel_app::failure
