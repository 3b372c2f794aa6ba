#pragma once
// The failure of every ZRES store reader: a kind and a message text. A loader that passes one on
// turns each kind into its own kind of the same name.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "korvel_qlz/qlz.hpp"

namespace korvel_zres {

using Bytes = std::vector<std::uint8_t>;

// The stored values are the kinds' codes, in this order.
enum class ErrorKind : std::uint8_t {
    Missing = 0,
    Malformed = 1,
    Unsupported = 2,
    ResourceLimit = 3,
    Cancelled = 4,
    Io = 5,
    SourceChanged = 6,
};

struct Error {
    ErrorKind kind = ErrorKind::Malformed;
    std::string message;

    Error() = default;
    Error(ErrorKind k, std::string text) : kind(k), message(std::move(text)) {}
    // A decoder failure keeps its message and its kind of the same name.
    explicit Error(const korvel_qlz::Error& e);

    const std::string& text() const { return message; }
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace korvel_zres
