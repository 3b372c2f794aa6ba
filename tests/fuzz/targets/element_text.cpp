// The text tests of element search on random bytes: summary numbers (first byte even) and
// containment ignoring case with key equality (first byte odd; the text and the part split at
// the first line feed).
//
// Invariants: parse_number accepts exactly its grammar (optional white space, an optional "-",
// digits, at most one "." or "," between digits with other than three digits after it) and
// gives a finite number; contains_ignoring_case agrees with lower-casing both texts and
// searching; equal_ascii_folded agrees with a byte-wise fold of A to Z.

#include <cmath>
#include <string>

#include "fuzz_check.hpp"
#include "korvel_app/element_summary.hpp"
#include "korvel_app/text.hpp"
#include "korvel_l10n/lower_case.hpp"

namespace {

bool digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The grammar on the trimmed text.
bool in_grammar(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const std::size_t separator = text.find_first_of(".,");
    if (separator == std::string_view::npos) return digits(text);
    const std::string_view after = text.substr(separator + 1);
    return digits(text.substr(0, separator)) && digits(after) && after.size() != 3;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    const std::string_view text = input.text();
    if (input.choice == 0) {
        const auto number = korvel_app::element_summary::parse_number(text);
        const std::string_view trimmed = korvel_app::text::trim_white_space(text);
        if (number) {
            FUZZ_CHECK_MSG(in_grammar(trimmed), std::string(text));
            FUZZ_CHECK(std::isfinite(*number));
        } else {
            // Refused only outside the grammar or past the largest finite number.
            FUZZ_CHECK_MSG(!in_grammar(trimmed) || trimmed.size() > 300, std::string(text));
        }
        return 0;
    }
    const std::size_t split = text.find('\n');
    const std::string_view whole = text.substr(0, split);
    const std::string_view part = split == std::string_view::npos ? std::string_view{} : text.substr(split + 1);
    const bool expected =
        localization::unicode_text::to_lower(whole).find(localization::unicode_text::to_lower(part)) != std::string::npos;
    FUZZ_CHECK_MSG(korvel_app::text::contains_ignoring_case(whole, part) == expected, std::string(text));
    bool equal = whole.size() == part.size();
    for (std::size_t i = 0; equal && i < whole.size(); ++i) equal = fold(whole[i]) == fold(part[i]);
    FUZZ_CHECK(korvel_app::text::equal_ascii_folded(whole, part) == equal);
    return 0;
}
