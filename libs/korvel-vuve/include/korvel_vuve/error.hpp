#pragma once
// The failure record of every VUVe reader, used both as a fatal failure and as a non-fatal issue
// that a reader keeps in a list.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/quote.hpp"

namespace korvel_vuve {

// The stored values are part of the record: they travel between readers and into content
// failures by number.
enum class VuveErrorKind : std::uint8_t {
    Cancelled = 0,
    Io = 1,
    SourceChanged = 2,
    Missing = 3,
    Ambiguous = 4,
    Malformed = 5,
    Unsupported = 6,
    WorkLimit = 7,
    ResourceLimit = 8,
    Internal = 9,
};

// "Cancelled", "Io", ... "Internal".
std::string_view kind_name(VuveErrorKind kind);

// Which part of a publishing item a recorded failure concerns.
enum class VuveErrorRole : std::uint8_t {
    None = 0,
    Metadata = 1,
    Preview = 2,
    SheetPackage = 3,
};

// A byte range [start, end) inside the member or XML text that a failure concerns.
struct ByteSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - start; }
    bool empty() const { return end == start; }
    bool operator==(const ByteSpan&) const = default;
};

struct VuveError {
    VuveErrorKind kind = VuveErrorKind::Internal;
    std::string message;
    // The path of the container member concerned, outermost package first; empty while none is
    // known. A reader that passes a failure on adds the path of the member it was reading.
    std::vector<std::string> path;
    std::optional<ByteSpan> span;
    VuveErrorRole role = VuveErrorRole::None;

    // The plain-text form used where a failure has to cross a layer that carries only text:
    //   Missing at ["index.xml"] None: missing model geometry (SDA or legacy .vuve)
    //   Malformed at [] Some(120..164): ...
    std::string diagnostic_text() const;

    // The same failure naming `member_path`, unless it already names a member.
    VuveError with_member_path(const std::vector<std::string>& member_path) &&;
    VuveError with_member_path(const std::vector<std::string>& member_path) const&;

    bool operator==(const VuveError&) const = default;
};

template <class T>
using VuveResult = std::expected<T, VuveError>;

inline VuveError vuve_error(VuveErrorKind kind, std::string message) {
    return VuveError{kind, std::move(message), {}, std::nullopt, VuveErrorRole::None};
}
// The same failure, to return from a function whose result is a VuveResult.
inline std::unexpected<VuveError> fail(VuveErrorKind kind, std::string message) {
    return std::unexpected(vuve_error(kind, std::move(message)));
}

// Whether a failure is one of the source itself (a cancelled, unreadable or changed file): it
// ends a whole reading, where any other failure stays with the member or item being read.
constexpr bool ends_reading(VuveErrorKind kind) {
    return kind == VuveErrorKind::Cancelled || kind == VuveErrorKind::Io || kind == VuveErrorKind::SourceChanged;
}

// The one escaper of failure texts, shared with the store readers below the VUVe readers.
using korvel_base::quote_text;

}  // namespace korvel_vuve
