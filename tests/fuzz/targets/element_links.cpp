// Links in element property values: random values (one property per line of the input, the
// first byte choosing how many groups they are spread over) scanned for "[label](address)".
//
// Invariants: at most 64 links; no label holds "["; every label and address was written in a
// value, the address non-empty and without white space at its ends; a layout link's 16 GUID
// bytes are those of its address's layoutGuid parameter, a GUID of 36 characters; a hypermodel
// name is valid UTF-8.

#include <string>

#include "fuzz_check.hpp"
#include "korvel_app/element_links.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/guid.hpp"

namespace links = korvel_app::element_links;

namespace {

bool space_at_ends(std::string_view text) {
    const auto first = korvel_base::utf8::decode_one(text);
    if (first && korvel_base::unicode::is_white_space(first->value)) return true;
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto last = korvel_base::utf8::decode_one(text.substr(text.size() - back));
        if (last && last->length == back) return korvel_base::unicode::is_white_space(last->value);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 4);
    links::ElementRecord record;
    record.groups.resize(input.choice + 1);
    std::string_view text = input.text();
    for (std::size_t n = 0; !text.empty(); ++n) {
        const std::size_t end = text.find('\n');
        auto& group = record.groups[n % record.groups.size()];
        group.properties.push_back({"K" + std::to_string(n), std::string(text.substr(0, end)), ""});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }

    const auto found = links::extract_links(record);
    FUZZ_CHECK(found.size() <= links::limits::links);
    for (const auto& link : found) {
        FUZZ_CHECK(link.label.find('[') == std::string::npos);
        FUZZ_CHECK(!link.address.empty());
        FUZZ_CHECK_MSG(!space_at_ends(link.address), link.address);
        bool written = false;
        for (const auto& group : record.groups)
            for (const auto& property : group.properties)
                written = written || (property.key == link.key && property.value.find("[" + link.label + "](") != std::string::npos &&
                                      property.value.find(link.address) != std::string::npos);
        FUZZ_CHECK(written);
        if (const auto* layout = std::get_if<links::target::Layout>(&link.target)) {
            const std::size_t question = link.address.find('?');
            FUZZ_CHECK(question != std::string::npos);
            const auto guid = links::query_value(std::string_view(link.address).substr(question + 1), "layoutGuid");
            FUZZ_CHECK(guid && guid->size() == 36);
            const auto parsed = korvel_vuve::Guid::parse(*guid);
            FUZZ_CHECK(parsed && parsed->bytes == layout->layout);
            if (layout->hypermodel) FUZZ_CHECK(korvel_base::utf8::is_valid(*layout->hypermodel));
        }
    }
    return 0;
}
