/*
 * Tests a Fluent message parser and the Bundle that formats its messages. Text goes through parse,
 * which yields a resource and a list of errors; the resource is added to a Bundle for one locale,
 * and a message's pattern is then formatted with arguments. Faults are collected as data at both
 * stages, so the tests compare the error lists as well as the text that is still produced. Most
 * formatting tests go through the helpers bundle_of and format.
 */
#include "korvel_l10n/fluent.hpp"

#include <gtest/gtest.h>

namespace fluent_test {
namespace {

using namespace localization::fluent;

// The Unicode characters First Strong Isolate and Pop Directional Isolate. They are invisible, but
// keep the direction of an inserted value from disturbing the text around it.
constexpr std::string_view fsi = "\u2068";
constexpr std::string_view pdi = "\u2069";

std::string iso(std::string_view inner) { return std::string(fsi) + std::string(inner) + std::string(pdi); }

// Parses `source` without errors into a bundle for "en" (no functions unless added).
Bundle bundle_of(std::string_view source, bool isolating = true) {
    Parsed parsed = parse(source);
    // Compares the joined description rather than the count, so a failure prints the errors
    // themselves.
    EXPECT_EQ(describe(parsed.errors), "");
    auto bundle = Bundle::create("en");
    EXPECT_TRUE(bundle.has_value());
    // The returned list names the refused duplicates; empty means that each message was taken.
    EXPECT_TRUE(bundle->add_resource(parsed.resource).empty());
    bundle->set_use_isolating(isolating);
    // The value inside the result has to be moved explicitly: returning it by name would not move
    // it, as it is not itself a local variable.
    return std::move(*bundle);
}

// An unknown id gives the text "<missing>", so a wrong id shows up as a mismatch in the caller's
// comparison. Tests that do not pass errors are not told of any that occurred.
std::string format(const Bundle& bundle, std::string_view id, const Arguments& args, std::vector<std::string>* errors = nullptr) {
    std::vector<std::string> local;
    const Message* message = bundle.message(id);
    if (!message) return "<missing>";
    // Both arms name an existing vector, so the errors are written into the caller's own list and
    // not into a copy.
    std::string text = bundle.format_pattern(message->value, args, errors ? *errors : local);
    return text;
}

TEST(FluentParse, PatternsCommentsAndDedent) {
    Bundle bundle = bundle_of(
        "## Resource comment\n"
        "# A comment for translators\n"
        "plain = Hello world   \n"
        "\n"
        "block =\n"
        "    First line\n"
        "      indented more\n"
        "\n"
        "    after a blank line\n"
        "inline-then-block = Start\n"
        "    continued\n"
        "escapes = { \"\\u00E9\\\\\\\"\" } and { \"{\" }\n"
        "crlf = Windows\r\n"
        "last = no newline at the end",
        false);
    Arguments none;
    // The three spaces at the end of the line in the source are not part of the value.
    EXPECT_EQ(format(bundle, "plain", none), "Hello world");
    // The indentation common to the block's lines, four spaces, is removed. The line indented by
    // six keeps two, and the blank line stays as an empty line.
    EXPECT_EQ(format(bundle, "block", none), "First line\n  indented more\n\nafter a blank line");
    // Text that starts on the same line as the id has no indentation of its own, so only the
    // continuation line is dedented.
    EXPECT_EQ(format(bundle, "inline-then-block", none), "Start\ncontinued");
    // After C++ unescaping, the Fluent literal holds an escape for é, an escaped backslash and an
    // escaped quote. The second placeable shows how a literal brace is written, since a bare one
    // would open a placeable.
    EXPECT_EQ(format(bundle, "escapes", none), "é\\\" and {");
    // The carriage return belongs to the line ending and must not reach the text.
    EXPECT_EQ(format(bundle, "crlf", none), "Windows");
    EXPECT_EQ(format(bundle, "last", none), "no newline at the end");
}

TEST(FluentParse, ErrorsAreCollectedWithLinesAndParsingGoesOn) {
    Parsed parsed = parse(
        "good-one = Fine\n"
        "broken = { $value\n"
        "good-two = Also fine\n"
        "-term = Terms are refused\n"
        "with-attribute = Value\n"
        "    .title = Attribute\n"
        "ref = { other-message }\n"
        "lower = { decimal($value) }\n"
        "no-value =\n"
        "unbalanced = a } b\n"
        "good-three = Still here\n");
    // Fatal, because the comparisons below index up to 6.
    ASSERT_EQ(parsed.errors.size(), 7u) << describe(parsed.errors);
    // The unclosed placeable is noticed on the next line; the text names the message.
    EXPECT_EQ(parsed.errors[0], (ParseError{3, "message broken: expected '}' to close the placeable"}));
    EXPECT_EQ(parsed.errors[1], (ParseError{4, "terms are not supported"}));
    EXPECT_EQ(parsed.errors[2], (ParseError{6, "message with-attribute: attributes are not supported"}));
    EXPECT_EQ(parsed.errors[3], (ParseError{7, "message ref: message references are not supported"}));
    EXPECT_EQ(parsed.errors[4], (ParseError{8, "message lower: function names are written in capitals"}));
    EXPECT_EQ(parsed.errors[5], (ParseError{9, "message no-value: expected a value"}));
    EXPECT_EQ(parsed.errors[6], (ParseError{10, "message unbalanced: unbalanced closing brace in text"}));
    std::vector<std::string> ids;
    for (const auto& message : parsed.resource->messages()) ids.push_back(message.id);
    // A message with an error is left out entirely, even with-attribute, whose value was readable.
    // good-two survives although the error before it was noticed on its line: recovery resumes at
    // that line instead of skipping it.
    EXPECT_EQ(ids, (std::vector<std::string>{"good-one", "good-two", "good-three"}));
    // Takes two errors starting from the second one, to show how entries are joined.
    EXPECT_EQ(describe(std::span(parsed.errors).subspan(1, 2)),
              "line 4: terms are not supported; line 6: message with-attribute: attributes are not supported");
}

TEST(FluentParse, SelectExpressionsNeedOneDefaultVariant) {
    struct Case {
        std::string_view source;
        std::string_view error;
    };
    // Each source breaks one rule of select expressions. The third is refused only for its layout:
    // the same variant on a line of its own would be accepted.
    const Case cases[] = {
        {"m = { $n ->\n   [one] x\n   [other] y\n}\n", "expected a default variant marked with '*'"},
        {"m = { $n ->\n  *[one] x\n  *[other] y\n}\n", "a select expression has only one default variant"},
        {"m = { $n -> *[other] y }\n", "expected the variants on the lines after '->'"},
        {"m = { $n ->\n}\n", "expected at least one variant"},
        {"m = { $n ->\n  *[other]\n}\n", "expected a value for the variant"},
    };
    for (const auto& c : cases) {
        Parsed parsed = parse(c.source);
        // Exactly one error: the variants and the closing brace left after the fault must not
        // cause further ones.
        ASSERT_EQ(parsed.errors.size(), 1u) << c.source;
        EXPECT_EQ(parsed.errors[0].text, "message m: " + std::string(c.error)) << c.source;
    }
}

TEST(FluentParse, DeepNestingIsAnErrorNotARecursion) {
    // 200 levels are beyond the limit and the three levels further down are within it; the test
    // does not fix the exact limit. The input is balanced, so depth is the only thing wrong with
    // it.
    std::string deep = "m = " + std::string(200, '{') + "$x" + std::string(200, '}') + "\n";
    Parsed parsed = parse(deep);
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0].text, "message m: placeables are nested too deeply");
    EXPECT_TRUE(parse("m = { { { $x } } }\n").errors.empty());
}

TEST(FluentParse, InvalidUtf8IsReported) {
    Parsed parsed = parse("a = fine\nb = bad \xFF byte\n");
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0], (ParseError{2, "the text is not valid UTF-8"}));
}

TEST(FluentFormat, IsolationWrapsPlaceablesOfLongerPatternsOnly) {
    Bundle bundle = bundle_of(
        "two = Page { $page } of { $count }\n"
        "alone = { $page }\n"
        "literal = Open { \"now\" }\n"
        "multi =\n"
        "    Line { $page }\n"
        "    next\n");
    Arguments args;
    // The second member of Number is the count of visible fraction digits; nullopt leaves it to
    // the value.
    args.set("page", Number{3, std::nullopt}).set("count", Number{12, std::nullopt});
    EXPECT_EQ(format(bundle, "two", args), "Page " + iso("3") + " of " + iso("12"));
    // A pattern made of a single placeable has no surrounding text to protect, so it gets no
    // isolation marks.
    EXPECT_EQ(format(bundle, "alone", args), "3");
    // String literals come from the message itself, not from an argument, and are not wrapped even
    // inside longer text.
    EXPECT_EQ(format(bundle, "literal", args), "Open now");
    EXPECT_EQ(format(bundle, "multi", args), "Line " + iso("3") + "\nnext");
}

TEST(FluentFormat, MissingVariablesAndFunctionsAreErrorsWithRenderings) {
    Bundle bundle = bundle_of("m = A { $gone } B { NOPE($x) }\n", false);
    std::vector<std::string> errors;
    // A failed placeable is replaced by its own source-like form and formatting goes on. $x is not
    // set either, but only the unknown function is reported for that call.
    EXPECT_EQ(format(bundle, "m", Arguments{}, &errors), "A {$gone} B {NOPE()}");
    EXPECT_EQ(errors, (std::vector<std::string>{"Unknown variable: $gone", "Unknown function: NOPE()"}));
}

TEST(FluentFormat, FunctionsGetPositionalAndNamedArgumentsAndMayFail) {
    Bundle bundle = bundle_of("m = { ECHO($a, \"lit\", 7, style: \"x\", size: 2.50) }\nbad = at { FAIL($a) }\n", false);
    std::string seen;
    // The lambda keeps a reference to seen, which is filled when the message is formatted, not
    // when the function is added.
    ASSERT_TRUE(bundle.add_function("ECHO", [&seen](std::span<const Value> positional,
                                                  std::span<const std::pair<std::string_view, Value>> named) -> Value {
        seen = std::to_string(positional.size()) + " positional, " + std::to_string(named.size()) + " named";
        // Named arguments arrive in the order of the source, so index 0 is style. Positional index
        // 1 is "lit", giving "lit/x".
        return std::get<std::string>(positional[1]) + "/" + std::get<std::string>(named[0].second);
    }));
    ASSERT_TRUE(bundle.add_function("FAIL", [](auto, auto) -> Value { return ErrorValue{}; }));
    // A name can be registered once. The refused second ECHO leaves the first in place, as the
    // result "lit/x" below confirms.
    EXPECT_FALSE(bundle.add_function("ECHO", [](auto, auto) -> Value { return ErrorValue{}; }));

    Arguments args;
    args.set("a", std::string_view("arg"));
    std::vector<std::string> errors;
    EXPECT_EQ(format(bundle, "m", args, &errors), "lit/x");
    EXPECT_EQ(seen, "3 positional, 2 named");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(format(bundle, "bad", args, &errors), "at {FAIL()}");
    // ErrorValue carries no text of its own; the bundle adds the function's name to the error and
    // to the rendering.
    EXPECT_EQ(errors, (std::vector<std::string>{"FAIL() could not format its argument"}));
}

TEST(FluentFormat, ExactNumbersAreMatchedBeforePluralCategories) {
    // [one] is listed before [1] on purpose: the exact key still wins.
    Bundle bundle = bundle_of(
        "m = { $n ->\n"
        "    [one] one form\n"
        "    [1] exactly one\n"
        "    [0] none\n"
        "   *[other] { $n } others\n"
        "}\n"
        "s = { $kind ->\n"
        "    [plan] A plan\n"
        "   *[other] Something\n"
        "}\n",
        false);
    // Sets the same value under both names, so one helper serves both messages; an argument that a
    // message does not use causes no error.
    auto with = [&](Argument value, std::string_view id = "m") {
        Arguments args;
        args.set("n", value).set("kind", value);
        return format(bundle, id, args);
    };
    EXPECT_EQ(with(Number{0, std::nullopt}), "none");
    EXPECT_EQ(with(Number{1, std::nullopt}), "exactly one");
    // No exact key is 5, and its English category is "other", so the default variant is chosen and
    // formats $n again inside it.
    EXPECT_EQ(with(Number{5, std::nullopt}), "5 others");
    // Visible fraction digits make 1.00 an "other" in English.
    EXPECT_EQ(with(Number{1, 2}, "m"), "exactly one");
    EXPECT_EQ(with(std::string_view("plan"), "s"), "A plan");
    EXPECT_EQ(with(std::string_view("section"), "s"), "Something");
    // A missing selector falls to the default variant and is reported.
    std::vector<std::string> errors;
    EXPECT_EQ(format(bundle, "s", Arguments{}, &errors), "Something");
    EXPECT_EQ(errors.size(), 1u);
}

TEST(FluentFormat, PluralCategoriesComeFromTheLocale) {
    auto russian = Bundle::create("ru");
    ASSERT_TRUE(russian);
    EXPECT_EQ(russian->plural_category(Number{1, std::nullopt}), "one");
    EXPECT_EQ(russian->plural_category(Number{3, std::nullopt}), "few");
    EXPECT_EQ(russian->plural_category(Number{5, std::nullopt}), "many");
    // Russian puts fractions in a category of their own, apart from the three used for whole
    // numbers here.
    EXPECT_EQ(russian->plural_category(Number{1.5, std::nullopt}), "other");
    auto english = Bundle::create("en");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->plural_category(Number{1, std::nullopt}), "one");
    // Shown as 1.00 the number is no longer "one" in English, so the category depends on the
    // visible digits as well as on the value.
    EXPECT_EQ(english->plural_category(Number{1, 2}), "other");
    EXPECT_EQ(plural_categories("en"), (std::vector<std::string>{"one", "other"}));
    EXPECT_EQ(plural_categories("ja"), (std::vector<std::string>{"other"}));
}

TEST(FluentBundle, DuplicateIdsAreRefusedAndListed) {
    auto bundle = Bundle::create("en");
    ASSERT_TRUE(bundle);
    Parsed first = parse("a = 1\nb = 2\na = 3\n");
    // The parser accepts a repeated id; the bundle finds it when adding. The first definition
    // stays, so "a" still formats as "1", and the line reported is that of the refused one.
    EXPECT_EQ(bundle->add_resource(first.resource), (std::vector<std::string>{"message a is defined twice (line 3)"}));
    Arguments none;
    std::vector<std::string> errors;
    EXPECT_EQ(bundle->format_pattern(bundle->message("a")->value, none, errors), "1");
    // An unknown id gives a null pointer, which callers must test before reading the value.
    EXPECT_EQ(bundle->message("zzz"), nullptr);
}

TEST(FluentBundle, PlaceablesPerMessageAreLimited) {
    std::string source = "m = ";
    // 120 placeables of one character each: the output shows directly how many were formatted.
    // With isolation off, nothing else adds to the text.
    for (int k = 0; k < 120; ++k) source += "{ $x }";
    Bundle bundle = bundle_of(source + "\n", false);
    Arguments args;
    args.set("x", std::string_view("x"));
    std::vector<std::string> errors;
    std::string text = format(bundle, "m", args, &errors);
    // Formatting stops at the limit of 100 and keeps what it has; the 20 left over cause one
    // error, not one each.
    EXPECT_EQ(text, std::string(100, 'x'));
    EXPECT_EQ(errors, (std::vector<std::string>{"Too many placeables in one message"}));
}

TEST(FluentValues, PlainNumberText) {
    EXPECT_EQ(plain_number_text(Number{3, std::nullopt}), "3");
    // Without a digit count, only the digits the value needs are written. With one, zeros are
    // added up to it: 2 with 2 digits is "2.00", and 1.5 with 3 is "1.500".
    EXPECT_EQ(plain_number_text(Number{0.25, std::nullopt}), "0.25");
    EXPECT_EQ(plain_number_text(Number{2, 2}), "2.00");
    EXPECT_EQ(plain_number_text(Number{1.5, 3}), "1.500");
}

}  // namespace
}  // namespace fluent_test
