// The web-link check on any text handed to it (links come from project data).
//
// Invariants: an accepted link is the input itself; it begins with "http://" or "https://" in any
// letter case, is at most 2048 bytes of well-formed UTF-8 with no ASCII control character, space
// or DEL in it, and its first "://" is followed by something other than "/". Checking it again
// accepts it again.

#include <algorithm>

#include "fuzz_check.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/open_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    const auto link = platform::open_link::check(text);
    if (!link) return 0;
    FUZZ_CHECK(link->data() == text.data() && link->size() == text.size());
    FUZZ_CHECK(text.size() >= 8 && text.size() <= platform::open_link::limits::link_bytes);
    FUZZ_CHECK(korvel_base::utf8::is_valid(text));
    std::string head(text.substr(0, 8));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    FUZZ_CHECK(head == "https://" || head.starts_with("http://"));
    FUZZ_CHECK(std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    }));
    const std::size_t separator = text.find("://");
    FUZZ_CHECK(separator + 3 < text.size() && text[separator + 3] != '/');
    FUZZ_CHECK(platform::open_link::check(*link).has_value());
    return 0;
}
