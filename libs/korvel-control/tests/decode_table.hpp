#pragma once
// Table rows for the command decoder: a request's `command` text, decoded on its own, gives a
// command or the exact refusal text with the position the request reader reports.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvel_control/command.hpp"

namespace korvel_control::testing {

struct Expect {
    std::optional<Command> command;
    std::string refusal;
    // The 1-based column of the refusal; none: just behind the operation object, where
    // failures found in its kept members point.
    std::optional<std::size_t> column;
};

template <class Variant>
Expect ok(Variant variant) {
    return {Command{std::move(variant)}, {}, {}};
}
inline Expect refused(std::string text) { return {std::nullopt, std::move(text), std::nullopt}; }
inline Expect refused_at(std::size_t column, std::string text) {
    return {std::nullopt, std::move(text), column};
}

struct Row {
    std::string_view name;
    std::string_view input;
    Expect expect;
};

// Decodes each row's input and compares; the refusal is compared with its position suffix.
void check_rows(std::span<const Row> rows);

// The unknown-variant text for the operation tag, which lists all 44 names.
std::string unknown_op(std::string_view name);

}  // namespace korvel_control::testing
