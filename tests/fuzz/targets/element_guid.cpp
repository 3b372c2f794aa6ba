// The element identity text that agents send, on any input.
//
// Invariants: an accepted text is 36 bytes with "-" at 8, 13, 18 and 23 and hexadecimal digits
// elsewhere, and its 16 bytes written back give the input in lower case. A refused text gets the
// length text exactly when it is not 36 bytes long, else the separator text exactly when a
// separator is wrong, else the digit text; the quote in it, unescaped, is the input (for inputs of
// well-formed UTF-8, as JSON requests always are).

#include <string>

#include "control/element.hpp"
#include "control/json.hpp"
#include "fuzz_check.hpp"
#include "korvel_base/utf8.hpp"

namespace {

bool separator_at(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The text between the quotes with its escapes undone; none when it is no quote.
std::optional<std::string> unquoted(std::string_view quote) {
    if (quote.size() < 2 || quote.front() != '"' || quote.back() != '"') return std::nullopt;
    quote = quote.substr(1, quote.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < quote.size(); ++i) {
        if (quote[i] != '\\') {
            if (quote[i] == '"') return std::nullopt;
            out.push_back(quote[i]);
            continue;
        }
        if (++i >= quote.size()) return std::nullopt;
        switch (quote[i]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 'u': {
            const std::size_t close = quote.find('}', i);
            if (i + 1 >= quote.size() || quote[i + 1] != '{' || close == std::string_view::npos) return std::nullopt;
            const std::string digits(quote.substr(i + 2, close - i - 2));
            if (digits.empty() || digits.size() > 6) return std::nullopt;
            korvel_base::utf8::append(out, static_cast<char32_t>(std::stoul(digits, nullptr, 16)));
            i = close;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    namespace texts = control::element::texts;
    const auto parsed = control::element::parse_guid(text);
    if (parsed) {
        FUZZ_CHECK(text.size() == 36);
        std::string lower(text);
        for (std::size_t i = 0; i < lower.size(); ++i) {
            FUZZ_CHECK(separator_at(i) ? lower[i] == '-' : is_hex(lower[i]));
            if (lower[i] >= 'A' && lower[i] <= 'F') lower[i] = static_cast<char>(lower[i] + 32);
        }
        FUZZ_CHECK(control::json::element_identity(*parsed) == lower);
        return 0;
    }
    const std::string& refusal = parsed.error();
    std::string_view quote;
    if (text.size() != 36) {
        FUZZ_CHECK(refusal.starts_with(texts::guid_length) && refusal.ends_with(texts::guid_length_suffix));
        quote = std::string_view(refusal).substr(texts::guid_length.size(),
                                                 refusal.size() - texts::guid_length.size() - texts::guid_length_suffix.size());
    } else {
        bool separators = true;
        for (std::size_t i : {8, 13, 18, 23}) separators = separators && text[i] == '-';
        const std::string_view prefix = separators ? texts::guid_digit : texts::guid_separator;
        FUZZ_CHECK(refusal.starts_with(prefix));
        quote = std::string_view(refusal).substr(prefix.size());
    }
    if (!korvel_base::utf8::is_valid(text)) return 0;
    const auto original = unquoted(quote);
    FUZZ_CHECK(original && *original == text);
    return 0;
}
