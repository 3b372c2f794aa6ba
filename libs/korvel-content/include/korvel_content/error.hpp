#pragma once
// Content failures: what every fallible operation of the content package gives instead of its
// result. The kind lets callers react without reading the text; the text says what happened.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "korvel_vuve/error.hpp"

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

// The content failure for a failure of the project readers: the same kind (Internal keeps its
// name, not its number), and the message behind the member path joined with "/" and ": " when
// the path is known.
ContentError error_report(const korvel_vuve::VuveError& error);

// A project reader's result as a content result, its failure as error_report gives it.
template <class T>
ContentResult<T> reported(korvel_vuve::VuveResult<T> result) {
    if (!result) return std::unexpected(error_report(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// The readers' failure for a content failure handed back to a project reader: the same message
// without a path; kinds the readers do not have become Unsupported.
korvel_vuve::VuveError to_vuve_error(const ContentError& error);

}  // namespace korvel_content
