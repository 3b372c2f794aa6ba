#pragma once
// Attribute dictionaries of packaged models: the entries of a dictionary, single typed values,
// and the text form every place that shows or looks up a value uses. Nothing here fails:
// malformed runs end quietly and nesting stops at depth 64.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "korvel_skp/attribute.hpp"
#include "korvel_skp/decode/vff/records.hpp"

namespace korvel_skp::decode::vff::attributes {

// "DD05", "B036", "B136", "B236", "B336", "B536", "A438" and "AE38" (types 1501, 14000-14003,
// 14005, 14500, 14510).
bool is_container_tag(std::uint16_t type);

// Keys ("B636") and their values ("A438") of a dictionary, from nested containers too.
void read_entries(Bytes run, AttributeEntries& entries, std::uint64_t depth);
// The value of the run's first record, by its type; `Empty` when it cannot be used.
AttributeValue read_value(Bytes run, std::uint64_t depth);
// The elements ("A438" records) of an array value, each read one level deeper.
AttributeArray read_array_elements(Bytes payload, std::uint64_t depth);

// "" for empty, the text itself, decimal integers, `number_text` for reals, "1"/"0", triples
// joined by ",", arrays joined by "," (no comma before the first non-empty text).
std::string value_text(const AttributeValue& value);
// The shortest digits that read back to the same double, in the shorter of the positional and
// the "d.ddde±xx" form (positional on a tie): 1234.5, 1e+05, 0.001, 1e-04, -0.
std::string number_text(double value);
// A dictionary as key → text form.
std::map<std::string, std::string> text_map(const AttributeEntries& entries);
// Every dictionary except "SU_InstanceSet" and "dynamic_attributes", as key → text form.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> other_dictionaries(
    const AttributeDictionaries& dictionaries);

}  // namespace korvel_skp::decode::vff::attributes
