#pragma once
// The built-in message catalogs and the localisation object that formats a message id with its
// arguments: in the chosen language, else in English, else as a fixed English sentence.

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvel_l10n/error.hpp"
#include "korvel_l10n/fluent.hpp"
#include "korvel_l10n/regional.hpp"

namespace localization {

// What stands in place of a message that no bundle can give.
inline constexpr std::string_view unavailable_message = "This message is unavailable. Please restart Tavlix.";

// One row of the catalog table: the language tag, the language's name in that language, and the
// catalog's Fluent source, absent for a language whose catalog is not built in.
struct CatalogRow {
    std::string_view tag;
    std::string_view native_name;
    std::optional<std::string_view> text;
};

// The 19 interface languages in table order (also the order of parsing, searching and language
// negotiation), English first.
std::span<const CatalogRow> catalogs();
// The tags of the table in order.
std::span<const std::string_view> catalog_tags();
// The row of a tag, compared byte for byte.
const CatalogRow* catalog_row(std::string_view tag);

using ParsedCatalog = std::pair<std::string, std::shared_ptr<const fluent::Resource>>;

// Parses one non-English row of the table: nothing for the English row (parsed on its own) and
// for a row without a built-in catalog; the pair of tag and resource; or "Invalid bundled <tag>
// catalog: " and the parser's errors.
Result<std::optional<ParsedCatalog>> parse_builtin_catalog(const CatalogRow& row);

// A bundle for `tag` holding one catalog, with DECIMAL writing numbers in `formatter`'s format.
Result<std::shared_ptr<const fluent::Bundle>> build_bundle(std::shared_ptr<const fluent::Resource> resource,
                                                           std::shared_ptr<const RegionalFormatter> formatter,
                                                           std::string_view tag);

// The decimal text that DECIMAL hands to the regional formatter: exactly min(minimum, 8) fraction
// digits when the number asks for a minimum, else the shortest text that reads back as the same
// value; a text that would pass the 128-byte limit keeps fewer fraction digits. Nothing for
// non-finite numbers and for integer parts too long to write.
std::optional<std::string> decimal_text(const fluent::Number& number);

// Immutable once built, apart from the set of ids already reported as broken; shared by reference
// counting between the UI, its data store and any thread that formats texts.
class Localization {
public:
    // Parses every built-in catalog and builds the English bundle; no language is selected.
    static Result<std::shared_ptr<const Localization>> load(std::shared_ptr<const RegionalFormatter> formatter);
    // The same from another catalog table (the English row is the one tagged "en").
    static Result<std::shared_ptr<const Localization>> load_from(std::span<const CatalogRow> rows,
                                                                 std::shared_ptr<const RegionalFormatter> formatter);
    // A new object for interface language `tag` over `base`'s parsed catalogs; `base` is unchanged.
    // A tag without a catalog gives English only and still succeeds.
    static Result<std::shared_ptr<const Localization>> for_language(const Localization& base,
                                                                    std::shared_ptr<const RegionalFormatter> formatter,
                                                                    std::string_view tag);

    // Never fails: the chosen language, then English, then `unavailable_message`. A message id
    // that fails is reported once per object on standard error.
    std::string format(std::string_view id, const fluent::Arguments& arguments) const;

    // The parts are handed out as owners or values, never as references into this object:
    // callers often reach it through a temporary `std::shared_ptr` (a UI store's lookup).
    std::shared_ptr<const RegionalFormatter> formatter() const { return formatter_; }
    // The tag of the selected bundle, or "en" when only English is present.
    std::string language() const;
    std::shared_ptr<const fluent::Resource> english_resource() const { return english_resource_; }
    std::shared_ptr<const std::vector<ParsedCatalog>> parsed_catalogs() const { return catalogs_; }

    Localization(std::shared_ptr<const fluent::Bundle> english, std::shared_ptr<const fluent::Bundle> selected,
                 std::shared_ptr<const RegionalFormatter> formatter,
                 std::shared_ptr<const fluent::Resource> english_resource,
                 std::shared_ptr<const std::vector<ParsedCatalog>> catalogs);

private:
    void report(std::string_view id) const;

    std::shared_ptr<const fluent::Bundle> english_;
    std::shared_ptr<const fluent::Bundle> selected_;
    std::shared_ptr<const RegionalFormatter> formatter_;
    std::shared_ptr<const fluent::Resource> english_resource_;
    std::shared_ptr<const std::vector<ParsedCatalog>> catalogs_;
    mutable std::mutex reported_lock_;
    mutable std::unordered_set<std::string> reported_;
};

}  // namespace localization
