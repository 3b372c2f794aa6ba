/*
 * Reads element GUIDs and writes element facts as JSON. parse_guid turns the 36-character form
 * into 16 bytes and passes rejected input through quoted, so that its error messages show control
 * characters and broken UTF-8 as visible escapes. fact_object works separately, giving each kind
 * of fact its own word in the "fact" member.
 */
#include "control/element.hpp"

#include <charconv>
#include <variant>

#include "korvel_base/utf8.hpp"

namespace control::element {

namespace {

using korvel_base::json::Object;
using korvel_base::json::Value;
namespace fact = korvel_app::element_links::fact;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool separator_at(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    while (!text.empty()) {
        const auto decoded = korvel_base::utf8::decode_one(text);
        // An undecodable position is written as the escape's literal characters, not as the
        // replacement character itself. Dropping exactly one byte keeps the loop moving and lets
        // decoding resume at the next byte.
        if (!decoded) {
            out += "\\u{fffd}";
            text.remove_prefix(1);
            continue;
        }
        const char32_t c = decoded->value;
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                char digits[8];
                const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(c), 16).ptr;
                out += "\\u{";
                out.append(digits, end);
                out += '}';
            }
            else
                out.append(text.substr(0, decoded->length));
        }
        text.remove_prefix(decoded->length);
    }
    out.push_back('"');
    return out;
}

std::expected<std::array<std::uint8_t, 16>, std::string> parse_guid(std::string_view text) {
    if (text.size() != 36)
        return std::unexpected(std::string(texts::guid_length) + quoted(text) + std::string(texts::guid_length_suffix));
    // The separators are all checked before any digit, so a text with both faults is reported for
    // its separator.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (separator_at(i) && text[i] != '-') return std::unexpected(std::string(texts::guid_separator) + quoted(text));
    std::array<std::uint8_t, 16> bytes{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (separator_at(i)) continue;
        const int value = hex_value(text[i]);
        if (value < 0) return std::unexpected(std::string(texts::guid_digit) + quoted(text));
        // Two digits fill one byte, the high half first: for "3f" the byte is 3 and then 3 << 4 |
        // 15 = 0x3F. The 36 characters less 4 separators leave 32 digits, so the index ends at 15.
        // Bytes keep the order of the text, with no group swapped.
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | value);
        ++digit;
    }
    return bytes;
}

// The last branch takes whatever alternative is not named before it, so a new kind of fact needs
// its own branch above. Only a face material adds a third member, "source".
Value fact_object(const korvel_app::element_links::ElementFact& fact) {
    Object out;
    out.reserve(3);
    std::visit(
        [&](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, fact::Tag>) {
                out.insert_or_assign("fact", "tag");
                out.insert_or_assign("value", f.name ? Value(*f.name) : Value(nullptr));
            } else if constexpr (std::is_same_v<T, fact::Definition>) {
                out.insert_or_assign("fact", "definition");
                out.insert_or_assign("value", f.text);
            } else if constexpr (std::is_same_v<T, fact::Placements>) {
                out.insert_or_assign("fact", "placements");
                out.insert_or_assign("value", f.count);
            } else if constexpr (std::is_same_v<T, fact::Material>) {
                out.insert_or_assign("fact", "material");
                out.insert_or_assign("value", f.text);
            } else if constexpr (std::is_same_v<T, fact::Side>) {
                out.insert_or_assign("fact", "side");
                out.insert_or_assign("value", f.back ? "back" : "front");
            } else {
                using Origin = fact::FaceMaterial::Origin;
                out.insert_or_assign("fact", "face_material");
                switch (f.origin) {
                case Origin::Named:
                    out.insert_or_assign("source", "painted");
                    out.insert_or_assign("value", f.name);
                    break;
                case Origin::FromPlacement:
                    out.insert_or_assign("source", "placement");
                    out.insert_or_assign("value", f.name);
                    break;
                case Origin::Default:
                    out.insert_or_assign("source", "default");
                    // The source word alone tells this case; there is no name to give.
                    out.insert_or_assign("value", nullptr);
                    break;
                }
            }
        },
        fact);
    return out;
}

}  // namespace control::element
