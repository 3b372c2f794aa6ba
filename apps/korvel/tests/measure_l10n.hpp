#pragma once
// Localisations for the measuring text tests: the real English catalog over a regional format,
// built once per region, and a store that holds one (or none).
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "korvel_l10n/messages.hpp"

namespace measure_test {

inline std::shared_ptr<const localization::Localization> english_in(const std::string& region) {
    static std::map<std::string, std::shared_ptr<const localization::Localization>> built;
    auto& entry = built[region];
    if (!entry) {
        auto formatter = localization::regional_formatter(region);
        EXPECT_TRUE(formatter) << region;
        auto loaded = localization::Localization::load(*formatter);
        EXPECT_TRUE(loaded);
        entry = *loaded;
    }
    return entry;
}

class Store final : public localization::LocalizationStore {
public:
    explicit Store(std::shared_ptr<const localization::Localization> l = nullptr) : localization_(std::move(l)) {}
    static Store region(const std::string& tag) { return Store(english_in(tag)); }
    std::shared_ptr<const localization::Localization> stored_localization() const override { return localization_; }

private:
    std::shared_ptr<const localization::Localization> localization_;
};

// The text without the isolation marks the message formatter puts around placeables.
inline std::string bare(std::string text) {
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
    return text;
}

}  // namespace measure_test
