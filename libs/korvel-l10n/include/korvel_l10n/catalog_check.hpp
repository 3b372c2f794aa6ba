#pragma once
// The checker of the message catalogs: run by the tests over every built-in catalog and by the
// developer tool. It returns the problems it finds as plain texts; an empty list passes.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_l10n/fluent.hpp"

namespace localization {

// The ten messages that choose a variant by a number.
std::span<const std::string_view> plural_message_ids();

// The English catalog: it parses, holds exactly `expected_ids` in that order, uses only DECIMAL,
// only the variables that the message kinds give, and exactly the ten plural messages select.
std::vector<std::string> check_english_catalog(std::string_view text, std::span<const std::string> expected_ids);

// A translation of catalog `tag`: it parses, holds English's ids in English's order, each message
// with English's variables used the same way, only DECIMAL, and the ten plural messages select by
// the language's own plural categories.
std::vector<std::string> check_translation(std::string_view tag, std::string_view text,
                                           const fluent::Resource& english);

}  // namespace localization
