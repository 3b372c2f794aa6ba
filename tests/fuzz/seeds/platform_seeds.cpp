// Seeds of the platform's readers of outside text: web links as project data carries them,
// version files of the PDF library, and the names a disk tile cache folder may hold.

#include <string>

#include "seeds.hpp"

namespace korvel_fuzz::seeds::platform_seeds {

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
        {"ready", "BUILD=8166\n"},
        {"third_line", "NAME=pdf\r\nOTHER=1\r\n  BUILD=  +0008166  \r\n"},
        {"other_build", "BUILD=9000\n"},
        {"first_line_decides", "BUILD=abc\nBUILD=8166\n"},
        {"space_before_equals", "BUILD =8166\n"},
        {"lower_case", "build=8166\n"},
        {"too_large", "BUILD=4294967296\n"},
        {"not_utf8", "BUILD=8166\n\xC3"},
        {"empty", ""},
    };
    for (const auto& [name, text] : version_seeds) versions.emplace_back(name, text_bytes(text));

    // Names as a disk tile cache folder holds them, separated by "/".
    SeedSet& names = out["cache_names"];
    const std::pair<const char*, std::string> name_seeds[] = {
        {"every_kind", ".tmp-7/m-foo.page/m-foo.png/notes.txt/home-p1/ns-v4-p3-f1-7-1-2-3.ktx2/ns-v4-thumb-2.png"},
        {"old_layouts", "m-a.pack/m-b.model/m-c.index/m-.page/m-d.pages/foo.page"},
        {"near_entries", ".png/..png/a.PNG/a.png.txt/x.rgb/.ktx2/.tmp-1.png/.tmp"},
        {"not_utf8", "\xff\xfe.ktx2/\xc3(.png/\x80"},
        {"empty_and_dots", "//./../"},
    };
    for (const auto& [name, text] : name_seeds) names.emplace_back(name, text_bytes(text));

    // Range texts of the export dialog; the first byte is the sheet count less one.
    SeedSet& ranges = out["export_range"];
    const std::pair<const char*, std::string> range_seeds[] = {
        {"runs_and_single", "1-3, 5"},
        {"en_dash", "1\u2013" "3"},
        {"spaced_dash", " 1 - 3 , 6"},
        {"overlapping", "1-4, 2-6"},
        {"empty_piece", "1,,2"},
        {"two_dashes", "1-2-3"},
        {"too_large", "99999999999999999999"},
        {"spaces_only", "   "},
    };
    for (const auto& [name, text] : range_seeds) ranges.emplace_back(name, with_choice(5, text));
}

}  // namespace korvel_fuzz::seeds::platform_seeds
