/*
 * Names content errors, answers cancel checks with one common error, and carries errors between
 * the readers' kinds and the content's kinds. Both conversions rely on the first nine kinds having
 * equal values in the two enumerations, so reordering either one would silently change what is
 * reported. A round trip loses detail: PasswordRequired and EngineUnavailable leave as
 * Unsupported, and a path comes in as part of the message.
 */
#include "korvel_content/error.hpp"

namespace korvel_content {

std::string_view kind_name(ContentErrorKind kind) {
    switch (kind) {
    case ContentErrorKind::Cancelled: return "Cancelled";
    case ContentErrorKind::Io: return "Io";
    case ContentErrorKind::SourceChanged: return "SourceChanged";
    case ContentErrorKind::Missing: return "Missing";
    case ContentErrorKind::Ambiguous: return "Ambiguous";
    case ContentErrorKind::Malformed: return "Malformed";
    case ContentErrorKind::Unsupported: return "Unsupported";
    case ContentErrorKind::WorkLimit: return "WorkLimit";
    case ContentErrorKind::ResourceLimit: return "ResourceLimit";
    case ContentErrorKind::PasswordRequired: return "PasswordRequired";
    case ContentErrorKind::EngineUnavailable: return "EngineUnavailable";
    case ContentErrorKind::Internal: return "Internal";
    }
    // A byte from outside the enumeration (a corrupted value) still gets a readable name.
    return "Internal";
}

std::string ContentError::display_text() const {
    std::string out(kind_name(kind));
    out += ": ";
    out += message;
    return out;
}

ContentResult<void> check_cancelled(const std::atomic<bool>& cancel) {
    // Acquire makes whatever was written before a release store of the flag visible once it reads
    // true.
    if (cancel.load(std::memory_order_acquire))
        return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(cancelled_text)));
    return {};
}

ContentResult<void> check_cancelled(const std::function<bool()>& is_cancelled) {
    // An empty function means no cancelling; calling it would throw std::bad_function_call.
    if (is_cancelled && is_cancelled())
        return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(cancelled_text)));
    return {};
}

ContentError error_report(const korvel_vuve::VuveError& error) {
    using V = korvel_vuve::VuveErrorKind;
    // The first nine kinds share their values; the readers' Internal is the content's 11.
    const auto value = static_cast<std::uint8_t>(error.kind);
    // Internal is picked out before the cast because its number differs between the two
    // enumerations.
    const ContentErrorKind kind = error.kind == V::Internal || value > static_cast<std::uint8_t>(V::Internal)
                                      ? ContentErrorKind::Internal
                                      : static_cast<ContentErrorKind>(value);
    if (error.path.empty()) return ContentError(kind, error.message);
    std::string text;
    // The path {"a", "b"} with the message "bad" becomes "a/b: bad".
    for (std::size_t i = 0; i < error.path.size(); ++i) {
        if (i) text += '/';
        text += error.path[i];
    }
    text += ": ";
    text += error.message;
    return ContentError(kind, std::move(text));
}

korvel_vuve::VuveError to_vuve_error(const ContentError& error) {
    using V = korvel_vuve::VuveErrorKind;
    V kind;
    switch (error.kind) {
    case ContentErrorKind::PasswordRequired:
    case ContentErrorKind::EngineUnavailable: kind = V::Unsupported; break;
    case ContentErrorKind::Internal: kind = V::Internal; break;
    default:
        // ResourceLimit is the last shared value, so this comparison is what allows the cast;
        // anything above it that no case took becomes Internal.
        kind = static_cast<std::uint8_t>(error.kind) <= static_cast<std::uint8_t>(V::ResourceLimit)
                   ? static_cast<V>(static_cast<std::uint8_t>(error.kind))
                   : V::Internal;
        break;
    }
    return korvel_vuve::vuve_error(kind, error.message);
}

}  // namespace korvel_content
