/*
 * Validates the text of message catalogs and returns what it finds as readable lines; an empty
 * list means nothing was found. Both public checks parse through check_common, which walks each
 * message's pattern into a Usage record, and they return early when the text does not parse. They
 * then compare ids and order. English variables are held against the argument sets of the message
 * kinds, while a translation is held against Usage records rebuilt from the English resource. Last
 * comes a trial formatting with sample arguments. Every step appends to one problems vector, so a
 * single run can report several faults.
 */
#include "korvel_l10n/catalog_check.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "korvel_l10n/localization.hpp"

namespace localization {
namespace {

using Names = std::set<std::string>;

// A message listed here must contain exactly one select expression, and a message outside the list
// must contain none. The problem text in check_common spells out the number of entries as "ten",
// so it has to change together with this list.
constexpr std::string_view plural_ids[] = {
    "ui-sheet-links-here",  "ui-sheet-link-group",         "ui-measure-points",   "ui-measure-segments",
    "ui-export-measurement-count", "ui-agents-minutes-ago", "ui-agents-did-find", "ui-agents-did-export",
    "ui-agents-doing-export", "ui-schedule-row-elements",
};

// A name outside this set is reported in English and translations alike. A variable added to
// kind_variables or fixed_ids therefore has to be added here too, or the messages using it are
// reported as unknown.
const std::set<std::string> known_variables = {"value", "width", "height", "done",   "total",    "name",
                                               "count", "page",  "text",   "subject", "reason",  "extension",
                                               "program", "example", "language", "region", "tag", "date"};

// Variables that always carry numbers, so they are only ever shown through DECIMAL.
const std::set<std::string> number_variables = {"width", "height", "done", "total", "page", "count"};

// The argument sets of the message kinds.
const std::vector<Names> kind_variables = {
    {},        {"value"},           {"width", "height"}, {"done", "total"}, {"name", "value", "count"},
    {"example"}, {"language", "region"}, {"tag"},       {"value", "date"}, {"extension"},
    {"program"}, {"subject", "reason"},  {"page", "count", "text"},
};

// Messages whose kind fixes the id, with their kind's arguments.
const std::map<std::string, Names, std::less<>> fixed_ids = {
    {"ui-pdf-paper-size", {"width", "height"}},
    {"language-region-heading", {}},
    {"ui-language", {}},
    {"regional-format", {}},
    {"system-default", {}},
    {"settings-apply", {}},
    {"settings-close", {}},
    {"settings-apply-help", {}},
    {"settings-close-help", {}},
    {"region-help", {}},
    {"region-unavailable", {}},
    {"date-input-help", {"example"}},
    {"number-input-help", {"example"}},
    {"effective-locales", {"language", "region"}},
    {"language-unavailable", {"tag"}},
    {"regional-example", {"value", "date"}},
    {"ui-failure-subject", {"subject", "reason"}},
    {"ui-failure-destination-extension", {"extension"}},
    {"ui-failure-picker-missing", {"program"}},
};

// How one message uses variables, functions and selection.
struct Usage {
    // The name sets may overlap: a message that selects on $count and shows DECIMAL($count) in a
    // variant has count in both selector and decimal.
    Names bare;      // placed directly in the text
    Names decimal;   // the argument of DECIMAL
    // Kept apart from bare so that choosing on a number variable is not reported as showing it
    // without DECIMAL.
    Names selector;  // chosen on
    Names functions;
    // Stored without tag or message id; check_common puts both in front when it copies them out.
    std::vector<std::string> problems;
    std::size_t selects = 0;
    // Borrowed pointers into the walked pattern, valid only while the resource that owns the
    // pattern is alive.
    std::vector<const fluent::SelectExpression*> select_nodes;

    // Union of the three sets, so a variable used in several ways appears once.
    Names all() const {
        Names out = bare;
        out.insert(decimal.begin(), decimal.end());
        out.insert(selector.begin(), selector.end());
        return out;
    }
};

void walk_pattern(const fluent::Pattern& pattern, Usage& usage, std::size_t depth);

// Recurses together with walk_pattern. `depth` is the number of select expressions around this
// one, and `in_decimal` decides whether a variable counts as decimal or bare. Node types without a
// branch here, such as literals, leave no trace in `usage`.
void walk_expression(const fluent::Expression& expression, Usage& usage, std::size_t depth, bool in_decimal) {
    std::visit(
        [&](const auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, fluent::VariableReference>) {
                (in_decimal ? usage.decimal : usage.bare).insert(node.name);
            } else if constexpr (std::is_same_v<T, fluent::FunctionReference>) {
                usage.functions.insert(node.name);
                if (node.name == "DECIMAL") {
                    // The size test comes first because positional[0] exists only when there is an
                    // argument. A named option also breaks the rule, even beside a single
                    // variable.
                    bool one_variable = node.positional.size() == 1 && node.named.empty() &&
                                        std::holds_alternative<fluent::VariableReference>(node.positional[0].node);
                    if (!one_variable) usage.problems.push_back("DECIMAL takes exactly one variable");
                }
                // Arguments are walked even after a problem was noted, so the variables of a
                // malformed call still reach the later checks. Inside any function other than
                // DECIMAL a variable counts as bare.
                for (const auto& argument : node.positional) walk_expression(argument, usage, depth, node.name == "DECIMAL");
            } else if constexpr (std::is_same_v<T, fluent::Placeable>) {
                walk_expression(*node.expression, usage, depth, in_decimal);
            } else if constexpr (std::is_same_v<T, fluent::SelectExpression>) {
                ++usage.selects;
                usage.select_nodes.push_back(&node);
                // The outermost select is met at depth 0; one inside its variants is met at depth
                // 1 or more.
                if (depth > 0) usage.problems.push_back("a select expression inside a variant");
                // The selector is recorded directly instead of being walked, which would have put
                // its variable into bare.
                if (auto* variable = std::get_if<fluent::VariableReference>(&node.selector->node))
                    usage.selector.insert(variable->name);
                else
                    usage.problems.push_back("a select expression must choose on a variable");
                // Every variant is walked, so a variable used in just one of them still counts as
                // used by the whole message.
                for (const auto& variant : node.variants) walk_pattern(variant.value, usage, depth + 1);
            }
        },
        expression.node);
}

// Only placeables matter here; plain text elements are passed over. The DECIMAL context starts as
// false for each placeable.
void walk_pattern(const fluent::Pattern& pattern, Usage& usage, std::size_t depth) {
    for (const auto& element : pattern.elements)
        if (auto* placeable = std::get_if<fluent::Placeable>(&element))
            walk_expression(*placeable->expression, usage, depth, false);
}

// Gives "$height, $width" for the set of width and height, since a std::set iterates in sorted
// order, and "none" for an empty set.
std::string join(const Names& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "$" : ", $") + name;
    return out.empty() ? "none" : out;
}

// std::includes needs both ranges sorted the same way, which std::set guarantees. An empty `a` is
// a subset of everything, so a message without variables fits any kind.
bool is_subset(const Names& a, const Names& b) { return std::includes(b.begin(), b.end(), a.begin(), a.end()); }

bool is_plural(std::string_view id) {
    return std::find(std::begin(plural_ids), std::end(plural_ids), id) != std::end(plural_ids);
}

// A null resource means that the text did not parse, and callers must test it before going on.
// Keeping the resource beside the usage records also keeps their select_nodes pointers valid.
struct Checked {
    std::shared_ptr<const fluent::Resource> resource;
    std::unordered_map<std::string, Usage> usage;
};

// The checks that do not depend on the reference: parsing, comments, functions, variables and
// the shape of the plural messages.
Checked check_common(std::string_view tag, std::string_view text, std::vector<std::string>& problems) {
    Checked out;
    fluent::Parsed parsed = fluent::parse(text);
    // The remaining checks need a parsed resource, so a syntax error ends the run with this one
    // problem.
    if (!parsed.errors.empty()) {
        problems.push_back(std::string(tag) + ": does not parse: " + fluent::describe(parsed.errors));
        return out;
    }
    out.resource = parsed.resource;
    // Without a newline find() returns npos and substr() takes the whole text, so a one-line
    // catalog is handled too.
    std::string_view first_line = text.substr(0, text.find('\n'));
    if (!first_line.starts_with("## ")) problems.push_back(std::string(tag) + ": must begin with a resource comment (\"## \")");

    std::vector<std::string> categories = fluent::plural_categories(tag);
    for (const auto& message : parsed.resource->messages()) {
        Usage usage;
        walk_pattern(message.value, usage, 0);
        std::string where = std::string(tag) + ": " + message.id + ": ";
        for (const auto& problem : usage.problems) problems.push_back(where + problem);
        for (const auto& function : usage.functions)
            if (function != "DECIMAL") problems.push_back(where + "uses the function " + function + "(); only DECIMAL is allowed");
        for (const auto& variable : usage.all())
            if (!known_variables.contains(variable)) problems.push_back(where + "uses the unknown variable $" + variable);
        // Only bare names are tested: $count as a selector or inside DECIMAL passes, while a plain
        // $count is reported.
        for (const auto& variable : usage.bare)
            if (number_variables.contains(variable)) problems.push_back(where + "shows $" + variable + " without DECIMAL");

        bool plural = is_plural(message.id);
        if (usage.selects > 0 && !plural) problems.push_back(where + "selects, but only the ten plural messages may");
        // Zero selects is as wrong as two for a plural message. A nested select raises the count
        // to 2, so it is reported here as well as by the walk.
        if (plural && usage.selects != 1) problems.push_back(where + "must choose its variant by a number once");
        for (const auto* select : usage.select_nodes) {
            std::set<std::string> keys;
            std::set<std::string> numeric;
            const fluent::Variant* default_variant = nullptr;
            for (const auto& variant : select->variants) {
                if (variant.is_default) default_variant = &variant;
                // Number keys are compared as text, so a key written 0.0 would not match the
                // wanted "0".
                if (auto* key = std::get_if<std::string>(&variant.key)) keys.insert(*key);
                else numeric.insert(std::get<fluent::NumberLiteral>(variant.key).text);
            }
            std::set<std::string> expected(categories.begin(), categories.end());
            // Compared as sets: the order of the variants is free, but a missing or an additional
            // category is reported.
            if (keys != expected) {
                Names wanted(expected.begin(), expected.end());
                std::string list;
                for (const auto& k : wanted) list += (list.empty() ? "" : ", ") + k;
                problems.push_back(where + "must have exactly the plural categories of " + std::string(tag) + " (" + list + ")");
            }
            // The order of the conditions matters: the null test protects the dereference, and the
            // type test keeps std::get from throwing on a number key.
            if (!default_variant || !std::holds_alternative<std::string>(default_variant->key) ||
                std::get<std::string>(default_variant->key) != "other")
                problems.push_back(where + "the default variant must be *[other]");
            std::set<std::string> wanted_numeric;
            if (message.id == "ui-agents-minutes-ago") wanted_numeric.insert("0");
            // For ui-agents-minutes-ago, keys [0] and [1] give {"0", "1"}, which differs from
            // {"0"} and is reported. For other messages any number key is reported.
            if (numeric != wanted_numeric)
                problems.push_back(where + (wanted_numeric.empty() ? "has exact number variants; only ui-agents-minutes-ago has one, [0]"
                                                                   : "must keep the exact variant [0] for zero minutes"));
        }
        // emplace keeps the first entry when an id occurs twice; check_ids reports the duplicate.
        out.usage.emplace(message.id, std::move(usage));
    }
    return out;
}

// Keeps file order and duplicates, since check_ids tests both.
std::vector<std::string> ids_of(const fluent::Resource& resource) {
    std::vector<std::string> ids;
    for (const auto& message : resource.messages()) ids.push_back(message.id);
    return ids;
}

void check_ids(std::string_view tag, const std::vector<std::string>& ids, std::span<const std::string> expected,
               std::vector<std::string>& problems) {
    // `problems` may already hold findings from check_common, so only growth from this point on
    // tells whether the ids differ.
    std::size_t before = problems.size();
    std::set<std::string> seen;
    for (const auto& id : ids)
        if (!seen.insert(id).second) problems.push_back(std::string(tag) + ": " + id + " is defined twice");
    std::set<std::string> wanted(expected.begin(), expected.end());
    for (const auto& id : expected)
        if (!seen.contains(id)) problems.push_back(std::string(tag) + ": " + id + " is missing");
    for (const auto& id : seen)
        if (!wanted.contains(id)) problems.push_back(std::string(tag) + ": " + id + " is not a message of the interface");
    // The order is compared once both hold the same ids.
    bool same_ids = problems.size() == before;
    // At this point `ids` holds each wanted id exactly once, so it is no longer than `expected`
    // and expected[k] stays in range.
    if (same_ids && !std::equal(ids.begin(), ids.end(), expected.begin(), expected.end())) {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (ids[k] != expected[k]) {
                // Positions are reported from 1: a, c, b against a, b, c gives "message 2 is c,
                // expected b".
                problems.push_back(std::string(tag) + ": message " + std::to_string(k + 1) + " is " + ids[k] + ", expected " +
                                   expected[k] + " (the messages must keep the reference order)");
                // One moved message shifts those after it, so only the first mismatch is reported.
                break;
            }
        }
    }
}

// Formats every message with sample arguments: a variable that English shows through DECIMAL or
// chooses on is a number, any other a text. Plural messages are tried with several counts.
void check_formatting(std::string_view tag, const std::shared_ptr<const fluent::Resource>& resource,
                      const std::unordered_map<std::string, Usage>& reference, std::vector<std::string>& problems) {
    // The same regional format serves every catalog; the catalog's own tag is passed to
    // build_bundle below.
    auto formatter = regional_formatter("en-US");
    if (!formatter) {
        problems.push_back("the en-US regional format is unavailable: " + formatter.error().text);
        return;
    }
    auto bundle = build_bundle(resource, *formatter, tag);
    if (!bundle) {
        problems.push_back(std::string(tag) + ": " + bundle.error().text);
        return;
    }
    // Spread out to reach different plural variants: 0 hits the exact [0], and in Russian 1 and 21
    // are "one" while 11 is "many".
    const double counts[] = {0, 1, 2, 3, 5, 11, 21, 101, 1000000};
    for (const auto& message : resource->messages()) {
        // An id unknown to the reference has no argument list to build from, and check_ids has
        // already reported it.
        auto ref = reference.find(message.id);
        if (ref == reference.end()) continue;
        const Usage& usage = ref->second;
        // The types come from the reference usage, not from this catalog, so a translation gets
        // the arguments that the English message implies.
        Names numbers = usage.decimal;
        numbers.insert(usage.selector.begin(), usage.selector.end());
        bool plural = !usage.selector.empty();
        const Names names = usage.all();  // the argument map borrows these names
        for (double count : counts) {
            fluent::Arguments args;
            for (const auto& name : names) {
                if (numbers.contains(name)) args.set(name, fluent::Number{count, std::nullopt});
                else args.set(name, std::string_view("sample"));
            }
            std::vector<std::string> errors;
            std::string text = (*bundle)->format_pattern(message.value, args, errors);
            if (!errors.empty()) {
                // Stops at the first failing count, so a broken plural message is not reported
                // again for each remaining one.
                problems.push_back(std::string(tag) + ": " + message.id + ": formatting fails: " + errors.front());
                break;
            }
            if (text.empty()) problems.push_back(std::string(tag) + ": " + message.id + ": formats to an empty text");
            // Without a selector the count cannot change the variant, so the first pass, with 0,
            // is enough.
            if (!plural) break;
        }
    }
}

}  // namespace

std::span<const std::string_view> plural_message_ids() { return plural_ids; }

std::vector<std::string> check_english_catalog(std::string_view text, std::span<const std::string> expected_ids) {
    std::vector<std::string> problems;
    Checked checked = check_common("en", text, problems);
    if (!checked.resource) return problems;
    check_ids("en", ids_of(*checked.resource), expected_ids, problems);
    for (const auto& [id, usage] : checked.usage) {
        Names used = usage.all();
        // An id in fixed_ids is held to its own set alone, even if another kind would offer the
        // variables it uses.
        auto fixed = fixed_ids.find(id);
        if (fixed != fixed_ids.end()) {
            if (!is_subset(used, fixed->second))
                problems.push_back("en: " + id + ": uses " + join(used) + "; its kind gives " + join(fixed->second));
            continue;
        }
        // A message need not use all that its kind gives: {width} fits {width, height}, but {name,
        // width} fits no kind.
        bool fits = std::any_of(kind_variables.begin(), kind_variables.end(),
                                [&used](const Names& kind) { return is_subset(used, kind); });
        if (!fits) problems.push_back("en: " + id + ": uses " + join(used) + ", which no message kind gives");
    }
    // Checked apart from expected_ids, so a plural message is reported as missing even when the
    // caller's list leaves it out.
    for (auto id : plural_ids)
        if (!checked.usage.contains(std::string(id))) problems.push_back("en: the plural message " + std::string(id) + " is missing");
    check_formatting("en", checked.resource, checked.usage, problems);
    return problems;
}

// The English resource sets the ids, their order and the use of variables. It is only read here,
// and problems within it are not reported.
std::vector<std::string> check_translation(std::string_view tag, std::string_view text, const fluent::Resource& english) {
    std::vector<std::string> problems;
    Checked checked = check_common(tag, text, problems);
    if (!checked.resource) return problems;
    std::vector<std::string> english_ids = ids_of(english);
    check_ids(tag, ids_of(*checked.resource), english_ids, problems);

    std::unordered_map<std::string, Usage> reference;
    for (const auto& message : english.messages()) {
        Usage usage;
        walk_pattern(message.value, usage, 0);
        reference.emplace(message.id, std::move(usage));
    }
    for (const auto& [id, usage] : checked.usage) {
        auto ref = reference.find(id);
        if (ref == reference.end()) continue;
        std::string where = std::string(tag) + ": " + id + ": ";
        // Differing names are reported first. The second branch catches equal names shown in
        // another way, such as DECIMAL($value) in English and a plain $value in the translation.
        if (usage.all() != ref->second.all())
            problems.push_back(where + "uses " + join(usage.all()) + "; English uses " + join(ref->second.all()));
        else if (usage.decimal != ref->second.decimal || usage.bare != ref->second.bare)
            problems.push_back(where + "shows its variables differently from English (through DECIMAL or not)");
    }
    check_formatting(tag, checked.resource, reference, problems);
    return problems;
}

}  // namespace localization
