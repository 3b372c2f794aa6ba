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
    if (cancel.load(std::memory_order_acquire))
        return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(cancelled_text)));
    return {};
}

ContentResult<void> check_cancelled(const std::function<bool()>& is_cancelled) {
    if (is_cancelled && is_cancelled())
        return std::unexpected(ContentError(ContentErrorKind::Cancelled, std::string(cancelled_text)));
    return {};
}

}  // namespace korvel_content
