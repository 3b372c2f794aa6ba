// Seeds of the platform's readers of outside text: web links as project data carries them, and
// version files of the PDF library.

#include <string>

#include "seeds.hpp"

namespace korvel_fuzz::seeds {

void add_platform_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& links = out["link_check"];
    const std::pair<const char*, std::string> link_seeds[] = {
        {"https", "https://example.com/path?q=1#top"},
        {"http_upper", "HTTP://EXAMPLE.COM"},
        {"unicode_host", "https://\u00E9xample.com/\u00FC"},
        {"cut_character", "http://\u00E9xample.com"},
        {"shell_characters", "https://example.com/?a=\";&|$(id)`x`"},
        {"space", "https://example.com/a b"},
        {"no_break_space", "https://example.com/a\u00A0b"},
        {"slash_after_scheme", "https:///example.com"},
        {"scheme_only", "https://"},
        {"ftp", "ftp://example.com"},
        {"longest", "https://example.com/" + std::string(2048 - 20, 'a')},
        {"too_long", "https://example.com/" + std::string(2049 - 20, 'a')},
    };
    for (const auto& [name, text] : link_seeds) links.emplace_back(name, text_bytes(text));

    SeedSet& versions = out["pdf_version_file"];
    const std::pair<const char*, std::string> version_seeds[] = {
        {"ready", "BUILD=8165\n"},
        {"third_line", "NAME=pdf\r\nOTHER=1\r\n  BUILD=  +0008165  \r\n"},
        {"other_build", "BUILD=9000\n"},
        {"first_line_decides", "BUILD=abc\nBUILD=8165\n"},
        {"space_before_equals", "BUILD =8165\n"},
        {"lower_case", "build=8165\n"},
        {"too_large", "BUILD=4294967296\n"},
        {"not_utf8", "BUILD=8165\n\xC3"},
        {"empty", ""},
    };
    for (const auto& [name, text] : version_seeds) versions.emplace_back(name, text_bytes(text));
}

}  // namespace korvel_fuzz::seeds
