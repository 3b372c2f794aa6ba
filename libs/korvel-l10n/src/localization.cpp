// The catalog table, bundles with the DECIMAL function, and the localisation object.

#include "korvel_l10n/localization.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unicode/locid.h>

#include "catalog_embed.hpp"
#include "icu_text.hpp"
#include "korvel_base/io.hpp"

namespace localization {
namespace {

struct TableRow {
    std::string_view tag;
    std::string_view native_name;
};

// The order matters: when several tags pass the same negotiation step, the earliest row wins.
constexpr TableRow table_rows[] = {
    {"en", "English"},   {"de", "Deutsch"},    {"ja", "日本語"},   {"fr", "Français"},
    {"es", "Español"},   {"pt-BR", "Português (Brasil)"},         {"it", "Italiano"},
    {"hu", "Magyar"},    {"ru", "Русский"},    {"pl", "Polski"},   {"cs", "Čeština"},
    {"zh-CN", "简体中文"}, {"nl", "Nederlands"}, {"tr", "Türkçe"},  {"ko", "한국어"},
    {"zh-TW", "繁體中文"}, {"sv", "Svenska"},    {"fi", "Suomi"},   {"el", "Ελληνικά"},
};

struct Table {
    std::vector<CatalogRow> rows;
    std::vector<std::string_view> tags;
};

const Table& table() {
    static const Table built = [] {
        Table t;
        for (const auto& row : table_rows) {
            // The text stays empty for a language whose catalog is not embedded; the row is still
            // listed, and is_language_available reports such a language as unavailable.
            std::optional<std::string_view> text;
            for (const auto& embedded : detail::embedded_catalogs())
                if (embedded.tag == row.tag) text = embedded.text();
            t.rows.push_back(CatalogRow{row.tag, row.native_name, text});
            t.tags.push_back(row.tag);
        }
        return t;
    }();
    return built;
}

// Only the first positional argument is read. It is turned into plain digits by decimal_text and
// then given the regional form; a missing argument, one that is not a number or a failed step
// gives an error value.
fluent::Value decimal_function(const RegionalFormatter& formatter, std::span<const fluent::Value> positional) {
    if (positional.empty()) return fluent::ErrorValue{};
    const auto* number = std::get_if<fluent::Number>(&positional.front());
    if (!number) return fluent::ErrorValue{};
    auto text = decimal_text(*number);
    if (!text) return fluent::ErrorValue{};
    auto formatted = format_decimal(formatter.numbers(), *text, true);
    if (!formatted) return fluent::ErrorValue{};
    return std::move(*formatted);
}

std::string fixed_text(double value, std::optional<int> precision) {
    char buffer[512];
    // Without a precision std::to_chars writes the shortest digits that read back as the same
    // double, so 0.1 is "0.1"; with precision 2 it is "0.10". Text that does not fit the buffer
    // comes back empty.
    auto result = precision ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, *precision)
                            : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

}  // namespace

std::span<const CatalogRow> catalogs() { return table().rows; }
std::span<const std::string_view> catalog_tags() { return table().tags; }

// The comparison is exact: "pt" does not find "pt-BR", so the tag has to be one that negotiation
// returned.
const CatalogRow* catalog_row(std::string_view tag) {
    for (const auto& row : table().rows)
        if (row.tag == tag) return &row;
    return nullptr;
}

std::optional<std::string> decimal_text(const fluent::Number& number) {
    if (!std::isfinite(number.value)) return std::nullopt;
    std::optional<int> digits;
    // The minimum is used as the exact number of digits, up to the cap: with 2, 3.14159 becomes
    // "3.14" and 5 becomes "5.00".
    if (number.minimum_fraction_digits) digits = std::min(*number.minimum_fraction_digits, limits::fraction_digits);
    std::string text = fixed_text(number.value, digits);
    if (text.size() <= limits::input_bytes) return text;

    // Very small magnitudes have long shortest forms ("0.000…1"): round them to as many fraction
    // digits as fit, at most the display precision, rather than failing the whole message.
    std::size_t whole = text.find('.');
    if (whole == std::string::npos) whole = text.size();
    // Digits before the point cannot be dropped without changing the value, so a whole part over
    // the limit has no text.
    if (whole > limits::input_bytes) return std::nullopt;
    std::size_t room = limits::input_bytes - whole;
    // One byte of the room goes to the point. With 10 bytes left, at most 9 digits fit; with 1 or
    // 0 the precision is 0 and no point is written.
    int fraction = room > 1 ? static_cast<int>(std::min<std::size_t>(room - 1, limits::fraction_digits)) : 0;
    if (digits) fraction = std::min(fraction, *digits);
    text = fixed_text(number.value, fraction);
    // Zeros are cut only when no digit count was asked for: "0.500" becomes "0.5" and "0.000"
    // becomes "0". The search for a point keeps "100" from shrinking to "1".
    if (!digits && text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative value such as -1e-300 can round to "-0", which would show a sign on zero.
    if (text == "-0") text = "0";
    return text;
}

Result<std::optional<ParsedCatalog>> parse_builtin_catalog(const CatalogRow& row) {
    // English is left out because load_from parses it itself, and a row without text is a language
    // not built in. Both are successes holding nothing, so loading goes on.
    if (row.tag == "en" || !row.text) return std::optional<ParsedCatalog>();
    std::string owned(*row.text);
    fluent::Parsed parsed = fluent::parse(owned);
    if (!parsed.errors.empty())
        return failure(ErrorKind::Catalog,
                       "Invalid bundled " + std::string(row.tag) + " catalog: " + fluent::describe(parsed.errors));
    return std::optional<ParsedCatalog>(ParsedCatalog{std::string(row.tag), std::move(parsed.resource)});
}

Result<std::shared_ptr<const fluent::Bundle>> build_bundle(std::shared_ptr<const fluent::Resource> resource,
                                                           std::shared_ptr<const RegionalFormatter> formatter,
                                                           std::string_view tag) {
    // decimal_function dereferences the formatter on each DECIMAL call, so a null one is refused
    // before the bundle exists.
    if (!formatter) return failure(ErrorKind::Catalog, "Catalog " + std::string(tag) + ": no regional formatter");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu_text::string_piece(tag), status);
    // An empty tag is tested by itself since the library may report success for it; the message
    // then carries U_ILLEGAL_ARGUMENT_ERROR instead of that status.
    if (tag.empty() || U_FAILURE(status) || locale.isBogus())
        return failure(ErrorKind::Catalog,
                       "Catalog locale: " + icu_text::error_text("the tag \"" + std::string(tag) + "\" does not parse",
                                                                 tag.empty() ? U_ILLEGAL_ARGUMENT_ERROR : status));
    auto bundle = fluent::Bundle::create(tag);
    if (!bundle) return failure(ErrorKind::Catalog, "Catalog locale: " + bundle.error().text);
    // The refused entries are named with the catalog they came from; a broken German catalog is
    // not reported as an English one.
    auto errors = bundle->add_resource(std::move(resource));
    if (!errors.empty()) {
        std::string list;
        for (const auto& error : errors) list += (list.empty() ? "" : "; ") + error;
        return failure(ErrorKind::Catalog, std::string(tag == "en" ? "English" : tag) + " resource: " + list);
    }
    // The capture shares ownership, so the formatter lives as long as the function. It also ties
    // the bundle to one region, which is why for_language builds new bundles for a new formatter.
    auto registered = bundle->add_function("DECIMAL", [formatter](std::span<const fluent::Value> positional,
                                                                  std::span<const std::pair<std::string_view, fluent::Value>>) {
        return decimal_function(*formatter, positional);
    });
    if (!registered) return std::unexpected(registered.error());
    return std::make_shared<const fluent::Bundle>(std::move(*bundle));
}

Localization::Localization(std::shared_ptr<const fluent::Bundle> english, std::shared_ptr<const fluent::Bundle> selected,
                           std::shared_ptr<const RegionalFormatter> formatter,
                           std::shared_ptr<const fluent::Resource> english_resource,
                           std::shared_ptr<const std::vector<ParsedCatalog>> catalogs)
    : english_(std::move(english)),
      selected_(std::move(selected)),
      formatter_(std::move(formatter)),
      english_resource_(std::move(english_resource)),
      catalogs_(std::move(catalogs)) {}

Result<std::shared_ptr<const Localization>> Localization::load(std::shared_ptr<const RegionalFormatter> formatter) {
    return load_from(catalogs(), std::move(formatter));
}

Result<std::shared_ptr<const Localization>> Localization::load_from(std::span<const CatalogRow> rows,
                                                                    std::shared_ptr<const RegionalFormatter> formatter) {
    auto english_row = std::find_if(rows.begin(), rows.end(), [](const CatalogRow& row) { return row.tag == "en"; });
    if (english_row == rows.end() || !english_row->text)
        return failure(ErrorKind::Catalog, "Invalid bundled English catalog: the catalog is missing");
    std::string owned(*english_row->text);
    fluent::Parsed english = fluent::parse(owned);
    if (!english.errors.empty())
        return failure(ErrorKind::Catalog, "Invalid bundled English catalog: " + fluent::describe(english.errors));
    auto english_bundle = build_bundle(english.resource, formatter, "en");
    if (!english_bundle) return std::unexpected(english_bundle.error());

    auto parsed = std::make_shared<std::vector<ParsedCatalog>>();
    // Each catalog with text is parsed now, so a syntax error in one fails the load even if that
    // language is not chosen.
    for (const auto& row : rows) {
        auto catalog = parse_builtin_catalog(row);
        if (!catalog) return std::unexpected(catalog.error());
        if (*catalog) parsed->push_back(std::move(**catalog));
    }
    // The result has no selected bundle and speaks English until for_language derives another from
    // it.
    return std::make_shared<const Localization>(std::move(*english_bundle), nullptr, std::move(formatter),
                                                std::move(english.resource), std::move(parsed));
}

Result<std::shared_ptr<const Localization>> Localization::for_language(const Localization& base,
                                                                       std::shared_ptr<const RegionalFormatter> formatter,
                                                                       std::string_view tag) {
    // Only bundles are built anew; the parsed resources are shared with base, which is left as it
    // was.
    auto english = build_bundle(base.english_resource_, formatter, "en");
    if (!english) return std::unexpected(english.error());
    std::shared_ptr<const fluent::Bundle> selected;
    // A tag with no parsed catalog is not an error: selected stays null and the texts are English.
    if (tag != "en") {
        for (const auto& [catalog_tag, resource] : *base.catalogs_) {
            if (catalog_tag != tag) continue;
            auto bundle = build_bundle(resource, formatter, tag);
            if (!bundle) return std::unexpected(bundle.error());
            selected = std::move(*bundle);
            break;
        }
    }
    return std::make_shared<const Localization>(std::move(*english), std::move(selected), std::move(formatter),
                                                base.english_resource_, base.catalogs_);
}

std::string Localization::language() const { return selected_ ? std::string(selected_->locale()) : std::string("en"); }

std::string Localization::format(std::string_view id, const fluent::Arguments& arguments) const {
    // The selected language is tried first, then English. A message that formats with errors
    // counts as missing and its partial text is dropped, so a broken translation shows the English
    // text.
    for (const fluent::Bundle* bundle : {selected_.get(), english_.get()}) {
        if (!bundle) continue;
        if (const fluent::Message* message = bundle->message(id)) {
            std::vector<std::string> errors;
            std::string text = bundle->format_pattern(message->value, arguments, errors);
            if (errors.empty()) return text;
        }
        report(id);
    }
    return std::string(unavailable_message);
}

void Localization::report(std::string_view id) const {
    bool first;
    {
        // The lock covers only the set, so a slow write to standard error does not hold up other
        // threads. The second member of emplace's result is true only for an id not seen before.
        std::lock_guard guard(reported_lock_);
        first = reported_.emplace(id).second;
    }
    if (first) {
        std::string line = "Localization: missing or invalid message " + std::string(id) + "\n";
        (void)korvel_base::write_all(2, line);
    }
}

}  // namespace localization
