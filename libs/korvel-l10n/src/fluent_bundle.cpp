// Fluent bundles: the messages of one locale, its functions, and the formatter that resolves a
// pattern against the caller's arguments.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unordered_map>

#include "icu_text.hpp"
#include "korvel_l10n/fluent.hpp"

namespace localization::fluent {

// Replaces the value of a name already present instead of adding a second entry, so each name
// occurs once and the order of first insertion is kept. Text values are string views, so the
// caller's characters must stay alive until formatting is done. Returns itself so that calls can
// be chained.
Arguments& Arguments::set(std::string_view name, Argument value) {
    for (auto& entry : entries_) {
        if (entry.first == name) {
            entry.second = value;
            return *this;
        }
    }
    entries_.emplace_back(name, value);
    return *this;
}

// Null means the name was not set. The pointer leads into the stored entry, so a later `set` of
// the same name changes what it shows.
const Argument* Arguments::find(std::string_view name) const {
    for (const auto& entry : entries_)
        if (entry.first == name) return &entry.second;
    return nullptr;
}

// Writes the shortest fixed notation that reads back as the same value, then pads with zeros up to
// the minimum. With a minimum of 2, 1.5 gives "1.50", 3 gives "3.00", and 1.234 stays as it is
// because digits are never cut.
std::string plain_number_text(const Number& number) {
    // Fixed notation spells out every place: the largest double takes 309 digits and the tiniest
    // ones fewer than 340 characters, so 400 leaves room for the sign and the point.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number.value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("NaN");
    // Infinity and NaN come out as words, and padding would turn them into text like "inf.00".
    if (number.minimum_fraction_digits && std::isfinite(number.value)) {
        std::size_t point = text.find('.');
        // Digits after the point: for "1.5" the point is at 1 and the size is 3, which leaves 1.
        std::size_t have = point == std::string::npos ? 0 : text.size() - point - 1;
        if (have < *number.minimum_fraction_digits) {
            if (point == std::string::npos) text += '.';
            text.append(*number.minimum_fraction_digits - have, '0');
        }
    }
    return text;
}

struct Bundle::Impl {
    std::string locale;
    std::unique_ptr<icu::PluralRules> plural_rules;
    std::vector<std::shared_ptr<const Resource>> resources;
    // Keys and values both point into the messages owned by `resources`. An entry must not outlive
    // its resource, which is why the shared pointers are kept next to the map.
    std::unordered_map<std::string_view, const Message*> messages;
    std::vector<std::pair<std::string, Function>> functions;
    bool use_isolating = true;

    // The result points into the `functions` vector, so it holds only until the next function is
    // registered.
    const Function* function(std::string_view name) const {
        for (const auto& entry : functions)
            if (entry.first == name) return &entry.second;
        return nullptr;
    }
};

namespace {

constexpr std::string_view first_strong_isolate = "\u2068";
constexpr std::string_view pop_directional_isolate = "\u2069";

// The state of one `format_pattern` call, passed by reference through all nested patterns. The
// placeable count and the stop flag therefore cover the variants reached through selects too, not
// each pattern on its own.
struct Scope {
    const Bundle::Impl& bundle;
    const Bundle& owner;
    const Arguments& arguments;
    std::vector<std::string>& errors;
    std::size_t placeables = 0;
    bool stopped = false;
};

void write_pattern(const Pattern& pattern, Scope& scope, std::string& out);

// What stands in the text where an expression could not be resolved.
std::string error_rendering(const Expression& expression) {
    if (auto* variable = std::get_if<VariableReference>(&expression.node)) return "{$" + variable->name + "}";
    if (auto* function = std::get_if<FunctionReference>(&expression.node)) return "{" + function->name + "()}";
    // Unwraps nested braces, so a missing variable in "{ { $name } }" shows as "{$name}".
    if (auto* nested = std::get_if<Placeable>(&expression.node)) return error_rendering(*nested->expression);
    // Literals and selects resolve to a value even when something inside them fails, so this is a
    // fallback for the remaining kinds.
    return "{???}";
}

// Copies the text out of the caller's view, so the resolved value owns its characters.
Value argument_value(const Argument& argument) {
    if (auto* text = std::get_if<std::string_view>(&argument)) return std::string(*text);
    return std::get<Number>(argument);
}

// Keeps the fraction digits as written: 1.00 becomes the value 1 with a minimum of 2, which prints
// as "1.00" and also affects the plural category. A whole number sets no minimum.
Value literal_value(const NumberLiteral& literal) {
    return Number{literal.value, literal.fraction_digits > 0 ? std::optional<std::uint8_t>(literal.fraction_digits) : std::nullopt};
}

Value resolve(const Expression& expression, Scope& scope);

// The function is looked up before its arguments are resolved, so an unknown function adds one
// error and none about its arguments. Known functions may receive an `ErrorValue` among the
// positional arguments and have to cope with it.
Value resolve_function(const FunctionReference& call, Scope& scope) {
    const Function* function = scope.bundle.function(call.name);
    if (!function) {
        scope.errors.push_back("Unknown function: " + call.name + "()");
        return ErrorValue{};
    }
    std::vector<Value> positional;
    positional.reserve(call.positional.size());
    for (const auto& argument : call.positional) positional.push_back(resolve(argument, scope));
    // The names are views into the parsed call, which outlives this invocation. The values are
    // literals by grammar, so they need no resolving.
    std::vector<std::pair<std::string_view, Value>> named;
    for (const auto& argument : call.named) {
        if (auto* text = std::get_if<StringLiteral>(&argument.value)) named.emplace_back(argument.name, text->value);
        else named.emplace_back(argument.name, literal_value(std::get<NumberLiteral>(argument.value)));
    }
    Value result = (*function)(positional, named);
    // This error comes on top of those recorded while resolving the arguments: a missing variable
    // passed to a function can leave two entries.
    if (std::holds_alternative<ErrorValue>(result)) scope.errors.push_back(call.name + "() could not format its argument");
    return result;
}

// Turns an expression into a value and records failures in the scope instead of throwing. It
// recurses with `write_pattern`, because a chosen variant is itself a pattern.
Value resolve(const Expression& expression, Scope& scope) {
    return std::visit(
        [&](const auto& node) -> Value {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, StringLiteral>) {
                return node.value;
            } else if constexpr (std::is_same_v<T, NumberLiteral>) {
                return literal_value(node);
            } else if constexpr (std::is_same_v<T, VariableReference>) {
                const Argument* argument = scope.arguments.find(node.name);
                if (!argument) {
                    scope.errors.push_back("Unknown variable: $" + node.name);
                    return ErrorValue{};
                }
                return argument_value(*argument);
            } else if constexpr (std::is_same_v<T, FunctionReference>) {
                return resolve_function(node, scope);
            } else if constexpr (std::is_same_v<T, Placeable>) {
                return resolve(*node.expression, scope);
            } else {
                // A select expression used as a value: its chosen variant, as text.
                std::string text;
                const Variant* chosen = nullptr;
                Value selector = resolve(*node.selector, scope);
                if (auto* number = std::get_if<Number>(&selector)) {
                    // Exact numbers are tried first, wherever they stand. For the value 1 in
                    // English, a variant [1] beats [one] even if [one] is listed earlier. The
                    // comparison is by value, so the key 1.0 matches 1 as well.
                    for (const auto& variant : node.variants)
                        if (auto* key = std::get_if<NumberLiteral>(&variant.key); key && key->value == number->value) {
                            chosen = &variant;
                            break;
                        }
                    if (!chosen) {
                        std::string category = scope.owner.plural_category(*number);
                        for (const auto& variant : node.variants)
                            if (auto* key = std::get_if<std::string>(&variant.key); key && *key == category) {
                                chosen = &variant;
                                break;
                            }
                    }
                } else if (auto* string = std::get_if<std::string>(&selector)) {
                    // Text matches identifier keys only: the string "1" does not choose the
                    // variant [1].
                    for (const auto& variant : node.variants)
                        if (auto* key = std::get_if<std::string>(&variant.key); key && *key == *string) {
                            chosen = &variant;
                            break;
                        }
                }
                // A selector that failed to resolve matches nothing above and lands here, its
                // error already recorded. The parser guarantees one default per select.
                if (!chosen)
                    for (const auto& variant : node.variants)
                        if (variant.is_default) chosen = &variant;
                // Sharing the scope makes the variant's placeables count toward the same limit.
                if (chosen) write_pattern(chosen->value, scope, text);
                return text;
            }
        },
        expression.node);
}

// The expression is needed just for the error case, where its source form stands in for the value.
void write_value(const Value& value, const Expression& expression, std::string& out) {
    if (auto* text = std::get_if<std::string>(&value)) out += *text;
    else if (auto* number = std::get_if<Number>(&value)) out += plain_number_text(*number);
    else out += error_rendering(expression);
}

void write_pattern(const Pattern& pattern, Scope& scope, std::string& out) {
    std::size_t elements = pattern.elements.size();
    for (const auto& element : pattern.elements) {
        // When a nested variant hits the limit, each enclosing loop ends here before its next
        // element. Text written so far stays in the output.
        if (scope.stopped) return;
        if (auto* text = std::get_if<std::string>(&element)) {
            out += *text;
            continue;
        }
        const Expression& expression = *std::get<Placeable>(element).expression;
        // The count goes up before the test, so exactly as many placeables as the limit allows are
        // resolved and the next one stops the message.
        if (++scope.placeables > limits::placeables_per_message) {
            scope.errors.push_back("Too many placeables in one message");
            scope.stopped = true;
            return;
        }
        // Isolation marks keep the direction of an inserted value from disturbing the text around
        // it. A pattern made of one placeable has no such text, and a string literal was written
        // by the translator, so both go without.
        bool isolate = scope.bundle.use_isolating && elements > 1 &&
                       !std::holds_alternative<StringLiteral>(expression.node);
        if (isolate) out += first_strong_isolate;
        write_value(resolve(expression, scope), expression, out);
        // Written even if resolving the value set the stop flag, so the opening mark keeps its
        // partner.
        if (isolate) out += pop_directional_isolate;
    }
}

}  // namespace

Bundle::Bundle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// `Impl` is complete only from this file on, so the members that move or destroy it are defined
// here. A moved-from bundle has no `Impl` and can only be assigned to or destroyed.
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;
Bundle::~Bundle() = default;

// Fails with a `Locale` error if the tag cannot be parsed or ICU gives no plural rules, so a
// created bundle has both.
Result<Bundle> Bundle::create(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icu_locale = icu::Locale::forLanguageTag(icu_text::string_piece(locale), status);
    if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Bundle locale", status));
    auto impl = std::make_unique<Impl>();
    impl->locale = std::string(locale);
    // The returned pointer is owned before the status is tested, so a failure does not leak it.
    impl->plural_rules.reset(icu::PluralRules::forLocale(icu_locale, UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status) || !impl->plural_rules)
        return failure(ErrorKind::Locale, icu_text::error_text("Plural rules", status));
    return Bundle(std::move(impl));
}

const std::string& Bundle::locale() const { return impl_->locale; }

// The first definition of an id wins, across resources as well. A duplicate is reported and the
// remaining messages are still added. The resource must not be null.
std::vector<std::string> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
    std::vector<std::string> errors;
    for (const auto& message : resource->messages()) {
        auto [it, inserted] = impl_->messages.emplace(std::string_view(message.id), &message);
        if (!inserted) errors.push_back("message " + message.id + " is defined twice (line " + std::to_string(message.line) + ")");
    }
    // Moved only after the loop, which still reads through `resource`. Holding it here keeps the
    // pointers in the map valid.
    impl_->resources.push_back(std::move(resource));
    return errors;
}

// A taken name is refused and the function registered earlier stays.
Result<void> Bundle::add_function(std::string name, Function function) {
    if (impl_->function(name)) return failure(ErrorKind::Catalog, "The function " + name + " is already registered");
    impl_->functions.emplace_back(std::move(name), std::move(function));
    return {};
}

void Bundle::set_use_isolating(bool on) { impl_->use_isolating = on; }

// The pointer stays good as long as the bundle holds the resource it came from.
const Message* Bundle::message(std::string_view id) const {
    auto it = impl_->messages.find(id);
    return it == impl_->messages.end() ? nullptr : it->second;
}

// Starts with a fresh count and stop flag on every call. Errors are appended to the caller's list,
// which is not cleared, and the text is returned even when there are some.
std::string Bundle::format_pattern(const Pattern& pattern, const Arguments& arguments,
                                   std::vector<std::string>& errors) const {
    std::string out;
    Scope scope{*impl_, *this, arguments, errors};
    write_pattern(pattern, scope, out);
    return out;
}

std::string Bundle::plural_category(const Number& number) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString keyword;
    if (number.minimum_fraction_digits && std::isfinite(number.value)) {
        // The visible fraction digits decide the category ("1.00" is not "one" in English).
        auto formatted = icu::number::NumberFormatter::withLocale(icu::Locale::getRoot())
                             .precision(icu::number::Precision::minFraction(*number.minimum_fraction_digits))
                             .formatDouble(number.value, status);
        if (U_SUCCESS(status)) keyword = impl_->plural_rules->select(formatted, status);
    }
    // Reached with no keyword when no minimum is set, the value is not finite, or the formatting
    // failed. The bare value then decides.
    if (keyword.isEmpty()) {
        status = U_ZERO_ERROR;
        keyword = impl_->plural_rules->select(number.value);
    }
    return icu_text::to_utf8(keyword);
}

// Lists the cardinal categories of a locale, for English "one" and "other". An invalid tag or an
// ICU failure gives an empty list.
std::vector<std::string> plural_categories(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icu_locale = icu::Locale::forLanguageTag(icu_text::string_piece(locale), status);
    if (U_FAILURE(status)) return {};
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu_locale, UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status) || !rules) return {};
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    std::vector<std::string> out;
    if (U_FAILURE(status) || !keywords) return out;
    // ICU owns the returned characters, so each keyword is copied before the next step.
    while (const char* keyword = keywords->next(nullptr, status)) {
        if (U_FAILURE(status)) break;
        out.emplace_back(keyword);
    }
    // Sorting makes the result independent of ICU's enumeration order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace localization::fluent
