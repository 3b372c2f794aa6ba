#pragma once
// Our own subset of Fluent, the message syntax of the built-in catalogs: comments, messages with
// a value, multi-line patterns, placeables, variables, function calls, string and number literals
// and select expressions. Terms, attributes and message references are refused by the parser, so a
// catalog that uses them fails its check instead of half working.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_l10n/error.hpp"

namespace localization::fluent {

// ---- Syntax tree -------------------------------------------------------------------------------

struct Expression;

struct Placeable {
    std::unique_ptr<Expression> expression;
};

// Text (with its indentation already removed) or a placeable.
using PatternElement = std::variant<std::string, Placeable>;

struct Pattern {
    std::vector<PatternElement> elements;
};

struct StringLiteral {
    std::string value;  // escapes resolved
};

struct NumberLiteral {
    std::string text;  // as written, for example "-1.50"
    double value = 0;
    std::uint8_t fraction_digits = 0;  // digits after the point in `text`
};

struct VariableReference {
    std::string name;  // without the "$"
};

struct NamedArgument {
    std::string name;
    std::variant<StringLiteral, NumberLiteral> value;
};

struct FunctionReference {
    std::string name;
    std::vector<Expression> positional;
    std::vector<NamedArgument> named;
};

struct Variant {
    std::variant<std::string, NumberLiteral> key;  // an identifier such as "one", or a number
    Pattern value;
    bool is_default = false;
};

struct SelectExpression {
    std::unique_ptr<Expression> selector;
    std::vector<Variant> variants;
};

struct Expression {
    std::variant<StringLiteral, NumberLiteral, VariableReference, FunctionReference, Placeable,
                 SelectExpression>
        node;
};

struct Message {
    std::string id;
    Pattern value;
    std::size_t line = 0;  // 1-based line of the id in the source
};

// A parsed resource: its messages in source order. Immutable once parsed and shared by reference.
class Resource {
public:
    explicit Resource(std::vector<Message> messages) : messages_(std::move(messages)) {}
    const std::vector<Message>& messages() const { return messages_; }

private:
    std::vector<Message> messages_;
};

struct ParseError {
    std::size_t line = 0;  // 1-based
    std::string text;
    bool operator==(const ParseError&) const = default;
};

// Parsing never stops at the first error: a broken entry is skipped up to the next line that
// starts an entry, and every error is listed.
struct Parsed {
    std::shared_ptr<const Resource> resource;
    std::vector<ParseError> errors;
};
Parsed parse(std::string_view source);

// "line 3: expected '=' after the message id; line 9: ..." (empty for no errors).
std::string describe(std::span<const ParseError> errors);

// ---- Values and arguments ----------------------------------------------------------------------

struct Number {
    double value = 0;
    std::optional<std::uint8_t> minimum_fraction_digits;
    bool operator==(const Number&) const = default;
};

struct ErrorValue {
    bool operator==(const ErrorValue&) const = default;
};

// What an expression evaluates to. A function that cannot produce a value returns ErrorValue.
using Value = std::variant<ErrorValue, std::string, Number>;

// An argument of a message: a string (borrowed for the call) or a number.
using Argument = std::variant<std::string_view, Number>;

// The few named arguments of one message, kept in a small list: messages take at most three.
// Names and texts are borrowed: they must outlive the formatting call.
class Arguments {
public:
    Arguments& set(std::string_view name, Argument value);
    const Argument* find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string_view, Argument>> entries_;
};

using Function = std::function<Value(std::span<const Value> positional,
                                     std::span<const std::pair<std::string_view, Value>> named)>;

// A bundle: one locale, the messages of its resources and its functions. After set-up it is only
// read, and formatting from several threads at once is safe.
class Bundle {
public:
    // Fails when the locale's plural rules cannot be had.
    static Result<Bundle> create(std::string_view locale);

    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;
    ~Bundle();

    const std::string& locale() const;

    // Adds the resource's messages; an id that the bundle already holds is refused and listed.
    std::vector<std::string> add_resource(std::shared_ptr<const Resource> resource);
    // Fails with a text when a function of that name is already registered.
    Result<void> add_function(std::string name, Function function);
    // Placeables in a pattern of more than one element are wrapped in U+2068 and U+2069 unless
    // switched off (tests of the bare texts switch it off).
    void set_use_isolating(bool on);

    const Message* message(std::string_view id) const;
    // Formats a pattern. Problems are appended to `errors`; the text is still written, with the
    // failed placeables shown as "{$name}" or "{NAME()}".
    std::string format_pattern(const Pattern& pattern, const Arguments& arguments,
                               std::vector<std::string>& errors) const;
    // The plural category ("one", "other", ...) of a number in this bundle's locale.
    std::string plural_category(const Number& number) const;

    struct Impl;

private:
    explicit Bundle(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The plural categories that a locale's cardinal rules can give, in the order of the locale data
// library ("few", "many", "one", "other", ...); empty when the locale has no rules.
std::vector<std::string> plural_categories(std::string_view locale);

// The text of a number written without regional formatting: the shortest decimal that reads back
// as the same value, padded with zeros to the minimum number of fraction digits.
std::string plain_number_text(const Number& number);

}  // namespace localization::fluent
