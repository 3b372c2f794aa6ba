/*
 * Gives each user-facing failure a stable text key, maps content errors onto these failures and
 * keeps the first failure of a longer task. A failure is a code with an optional context and an
 * optional detail, and the detail is cut to a byte limit by each function here that sets it.
 * Message ids and arguments are looked up through the key, so the key table is the one link
 * between code and catalog.
 */
#include "korvel_app/failure.hpp"

#include <array>

#include "korvel_l10n/messages.hpp"

namespace korvel_app::failure {

namespace {

// The machine keys in code order; the message id and argument of each key live with the catalogs.
constexpr std::array<std::string_view, user_failure_count> keys{{
    "source.unavailable",
    "source.changed",
    "content.unsupported",
    "content.damaged",
    "content.password_required",
    "content.reader_unavailable",
    "limit.too_large",
    "limit.resource",
    "cancelled",
    "viewer.failed",
    "show_in_3d.unavailable",
    "export.nothing",
    "export.no_paper_size",
    "export.destination.extension",
    "export.destination.unavailable",
    "export.not_saved",
    "picker.missing",
    "picker.failed",
    "sun.data_missing",
    "sun.date_unusable",
    "still.unavailable",
    "flight.unavailable",
    "state.unreadable",
    "state.newer",
    "state.write",
    "cache.unavailable",
    "internal",
}};


}  // namespace

// The code's number is the index into the table, so a new code must be added at the same position
// in both. The lookup has no range check.
std::string_view key(UserFailure code) { return keys[static_cast<std::size_t>(code)]; }
std::string_view message_id(UserFailure code) { return localization::failure_message(key(code)).id; }
std::string_view message_argument(UserFailure code) {
    return localization::failure_message(key(code)).argument_variable;
}

// Inverse of key: the position found is the code. Unknown text gives none, so a key read from
// elsewhere can be passed in as it is.
std::optional<UserFailure> from_key(std::string_view k) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == k) return static_cast<UserFailure>(i);
    return std::nullopt;
}

std::optional<std::string> bound_detail(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.size() <= limits::detail_bytes) return std::string(text);
    // Step back over at most three continuation bytes so that the cut starts a character.
    std::size_t cut = limits::detail_bytes;
    // The text is longer than the limit here, so reading at the cut is within range. If the cut
    // falls on the third byte of a three-byte character, two steps back reach its first byte and
    // the whole character is dropped. The mark added afterwards takes three more bytes, so the
    // result can exceed the limit by that much.
    for (int step = 0; step < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++step) --cut;
    std::string out(text.substr(0, cut));
    out += "\xE2\x80\xA6";
    return out;
}

Failure Failure::with_detail(UserFailure code, std::string_view text) {
    Failure f(code);
    f.detail = bound_detail(text);
    return f;
}

Failure Failure::with_context(UserFailure code, std::string context, std::string_view detail) {
    Failure f(code, std::move(context));
    f.detail = bound_detail(detail);
    return f;
}

UserFailure code_of(korvel_content::ContentErrorKind kind) {
    using K = korvel_content::ContentErrorKind;
    switch (kind) {
    case K::Cancelled: return UserFailure::Cancelled;
    case K::Io: return UserFailure::SourceUnavailable;
    case K::SourceChanged: return UserFailure::SourceChanged;
    case K::Missing:
    case K::Ambiguous:
    case K::Malformed: return UserFailure::ContentDamaged;
    case K::Unsupported: return UserFailure::ContentUnsupported;
    case K::WorkLimit: return UserFailure::LimitTooLarge;
    case K::ResourceLimit: return UserFailure::LimitResource;
    case K::PasswordRequired: return UserFailure::ContentPasswordRequired;
    case K::EngineUnavailable: return UserFailure::ContentReaderUnavailable;
    case K::Internal: return UserFailure::Internal;
    }
    // Reached only by a value that is none of the listed kinds.
    return UserFailure::Internal;
}

Failure Failure::from_content_error(const korvel_content::ContentError& error) {
    return with_detail(code_of(error.kind), error.display_text());
}

// The parts are joined in a fixed order, for example "source.changed: context: detail". An absent
// part leaves out its colon too.
std::string Failure::fmt() const {
    std::string out(key(code));
    if (context) {
        out += ": ";
        out += *context;
    }
    if (detail) {
        out += ": ";
        out += *detail;
    }
    return out;
}

Failure bounded_detail(Failure failure, std::string_view text) {
    failure.detail = bound_detail(text);
    return failure;
}

Failure source_unavailable_from_io(std::string_view io_error_text) {
    return Failure::with_detail(UserFailure::SourceUnavailable, io_error_text);
}

Failure internal_from_conversion() {
    return Failure::with_detail(UserFailure::Internal, "out of range integral type conversion attempted");
}

// The text is made before the failure is moved into the slot. The caller gets the text of its own
// failure even when an earlier one holds the slot and this one is merely counted.
std::string record_first(Recorder& recorder, Failure failure) {
    std::string text = failure.fmt();
    if (!recorder.slot_)
        recorder.slot_ = std::move(failure);
    else
        ++recorder.later_;
    return text;
}

// Taking the failure empties the slot, so a second call without a new record falls back to the
// not-saved failure with the given message.
Failure take_recorded_or_not_saved(Recorder& recorder, std::string_view message) {
    if (recorder.slot_) {
        Failure f = std::move(*recorder.slot_);
        recorder.slot_.reset();
        return f;
    }
    return Failure::with_detail(UserFailure::ExportNotSaved, message);
}

}  // namespace korvel_app::failure
