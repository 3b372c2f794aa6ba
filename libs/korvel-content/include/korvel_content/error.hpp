#pragma once
// Content failures: what every fallible operation of the content package gives instead of its
// result. The kind lets callers react without reading the text; the text says what happened.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace korvel_content {

// The values are fixed: the application maps them onto its failure codes, and the first nine
// coincide with the project readers' own kinds.
enum class ContentErrorKind : std::uint8_t {
    Cancelled = 0,
    Io = 1,
    SourceChanged = 2,
    Missing = 3,
    Ambiguous = 4,
    Malformed = 5,
    Unsupported = 6,
    WorkLimit = 7,
    ResourceLimit = 8,
    PasswordRequired = 9,
    EngineUnavailable = 10,
    Internal = 11,
};

// "Cancelled", "Io", … "Internal": the kind's name as users and logs see it.
std::string_view kind_name(ContentErrorKind kind);

struct ContentError {
    ContentErrorKind kind = ContentErrorKind::Internal;
    std::string message;

    ContentError() = default;
    ContentError(ContentErrorKind k, std::string text) : kind(k), message(std::move(text)) {}

    const std::string& text() const { return message; }
    // The kind's name, ": " and the message, as shown where a failure is displayed whole.
    std::string display_text() const;

    bool operator==(const ContentError&) const = default;
};

template <class T>
using ContentResult = std::expected<T, ContentError>;

// The text of a failure met on a lock that another thread left poisoned.
inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";
inline constexpr std::string_view cancelled_text = "content preparation canceled";

// Success while the shared flag is clear; the Cancelled failure once the requester has set it.
ContentResult<void> check_cancelled(const std::atomic<bool>& cancel);
// The same with a callback that answers whether the work is cancelled.
ContentResult<void> check_cancelled(const std::function<bool()>& is_cancelled);

}  // namespace korvel_content
