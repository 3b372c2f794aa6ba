// Links written inline in property values as "[label](address)", and how each address is
// followed: a web address, a VUVe action that opens a published layout, or nothing this program
// follows.

#include <algorithm>

#include "korvel_app/element_links.hpp"
#include "korvel_app/text.hpp"
#include "korvel_base/hex.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/guid.hpp"

namespace korvel_app::element_links {

namespace {

// The prefix and the action are compared with a lowercased copy of the address, so both must stay
// lowercase here or nothing would match. The parameter names are compared with ASCII case folded,
// so "layoutGuid" may keep its capital.
constexpr std::string_view vuve_prefix = "vuvadozizezarir://";
constexpr std::string_view layout_action = "show2ddocument";
constexpr std::string_view layout_parameter = "layoutGuid";
constexpr std::string_view hypermodel_parameter = "hypermodel";

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Only the first "{}" is replaced, and a pattern without one comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// "%" and two hexadecimal digits become that byte; every other byte stays as written.
std::string percent_decoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist, so a "%4" that ends the text is copied as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = korvel_base::hex::digit_value(text[i + 1]);
            const int low = korvel_base::hex::digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // With the loop's own step this passes the whole escape, and its result is not
                // decoded again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Decoded only once all bytes are gathered, since one character may span several escapes, as
    // in "%C3%A9".
    return korvel_base::utf8::decode_lossy(bytes);
}

}  // namespace

// The first match wins. The result is a view into `query`, still percent-encoded; "name=" gives an
// empty value, while a piece without "=" is passed over.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
    while (true) {
        const std::size_t end = query.find('&');
        const std::string_view piece = query.substr(0, end);
        if (const std::size_t equals = piece.find('='); equals != std::string_view::npos)
            if (text::equal_ascii_folded(piece.substr(0, equals), name)) return piece.substr(equals + 1);
        // Must come before the step below: npos + 1 wraps to 0, which would remove nothing and
        // repeat the last piece forever.
        if (end == std::string_view::npos) return std::nullopt;
        query.remove_prefix(end + 1);
    }
}

LinkTarget classify_address(std::string_view address) {
    // The copy serves matching only; parameter values are cut from `address`, which keeps their
    // case.
    const std::string lower = ascii_lower(address);
    const std::string_view copy = lower;
    if (copy.starts_with("https://") || copy.starts_with("http://")) return target::Web{};
    if (copy.size() >= vuve_prefix.size() && copy.starts_with(vuve_prefix)) {
        const std::string_view rest = copy.substr(vuve_prefix.size());
        const std::string_view action = rest.substr(0, rest.find('?'));
        if (action != layout_action) return target::Unsupported{fill(texts::action_unsupported, action)};
        const std::size_t question = address.find('?');
        const std::string_view query = question == std::string_view::npos ? std::string_view{} : address.substr(question + 1);
        const auto guid_text = query_value(query, layout_parameter);
        if (!guid_text) return target::Unsupported{std::string(texts::no_layout)};
        const auto guid = korvel_vuve::Guid::parse(*guid_text);
        // The length admits only the 36-character form, 32 digits and four hyphens, whatever else
        // the parser accepts.
        if (guid_text->size() != 36 || !guid) return target::Unsupported{std::string(texts::invalid_layout)};
        target::Layout layout{guid->bytes, std::nullopt};
        // Without the parameter the name stays unset; with "hypermodel=" it is set but empty.
        if (const auto name = query_value(query, hypermodel_parameter)) layout.hypermodel = percent_decoded(*name);
        return layout;
    }
    return target::Unsupported{std::string(texts::not_a_link)};
}

std::vector<ElementLink> extract_links(const ElementRecord& element) {
    std::vector<ElementLink> links;
    for (const auto& group : element.groups)
        for (const auto& property : group.properties) {
            const std::string_view value = property.value;
            std::size_t at = 0;
            while (true) {
                const std::size_t open = value.find('[', at);
                if (open == std::string_view::npos) break;
                const std::size_t middle = value.find("](", open + 1);
                if (middle == std::string_view::npos) break;
                // The first ")" ends the address, so an address cannot contain one. In "[A](x)"
                // open is 0, middle 2 and close 5, giving label "A", address "x" and a restart at
                // 6.
                const std::size_t close = value.find(')', middle + 2);
                if (close == std::string_view::npos) break;
                const std::string_view label = value.substr(open + 1, middle - open - 1);
                const std::string_view address = text::trim_white_space(value.substr(middle + 2, close - middle - 2));
                // Moved on before the checks below, so a skipped link cannot be found again.
                at = close + 1;
                if (label.find('[') != std::string_view::npos || address.empty()) continue;
                // Ends the search through all remaining properties, not just this value; skipped
                // links do not use up the limit.
                if (links.size() >= limits::links) return links;
                links.push_back({group.name, property.key, std::string(label), std::string(address),
                                 classify_address(address)});
            }
        }
    return links;
}

}  // namespace korvel_app::element_links
