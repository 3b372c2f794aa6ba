// Seeds of the home page's cache records: preview records (magic, header length, JSON header,
// picture) and metadata records (a JSON object). The targets judge them against the revision
// "1-2-3-4-5".

#include <string>

#include "korvel_testkit/png_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::home_cache_seeds {

namespace {

// The header's length goes in as four bytes, lowest first, whatever the byte order of the machine.
// The header of with_picture has 67 bytes, so the length is 43 00 00 00 in hex, and the picture
// starts at 8 + 4 + 67 = 79. Without a picture the record ends with its header.
Bytes preview(std::string_view header, const Bytes& picture = {}) {
    Bytes out = text_bytes("KVPREV3\n");
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(header.size() >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

}  // namespace

void add_home_cache_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& previews = out["home_preview_record"];
    const std::string ok = R"({"origin":"Project preview","revision":"1-2-3-4-5","title":"Tower"})";
    const Bytes picture = korvel_testkit::png::write(korvel_testkit::png::pattern(2, 8, 4, 3));
    previews.emplace_back("with_picture", preview(ok, picture));
    previews.emplace_back("without_picture", preview(R"({"origin":"No embedded preview available","revision":"1-2-3-4-5","title":null})"));
    previews.emplace_back("title_number", preview(R"({"origin":"o","revision":"1-2-3-4-5","title":5})"));
    previews.emplace_back("origin_number", preview(R"({"origin":5,"revision":"1-2-3-4-5"})"));
    // The revision differs from the expected one in its last number alone.
    previews.emplace_back("stale", preview(R"({"origin":"o","revision":"1-2-3-4-6"})"));
    previews.emplace_back("empty_header", preview(""));
    // The header is the good one and the picture starts like a JPEG, so the fault lies in the
    // picture only.
    previews.emplace_back("junk_picture", preview(ok, text_bytes("\xff\xd8\xff junk")));
    // Stops after one of the four length bytes, which preview() cannot produce.
    previews.emplace_back("short", text_bytes("KVPREV3\n\x05"));

    SeedSet& metadata = out["home_metadata_record"];
    // These records are bare JSON, without magic or length. The title in long has 257 characters.
    const std::pair<const char*, std::string> metadata_seeds[] = {
        {"full", R"({"author":"A","project":"P","revision":"1-2-3-4-5","title":"T"})"},
        {"nulls", R"({"author":null,"project":null,"revision":"1-2-3-4-5","title":null})"},
        {"fields", R"({"fields":null,"revision":"1-2-3-4-5"})"},
        {"stale", R"({"revision":"1-2-3-4-6"})"},
        {"long", R"({"revision":"1-2-3-4-5","title":")" + std::string(257, 'x') + "\"}"},
        {"nested", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"},
    };
    for (const auto& [name, text] : metadata_seeds) metadata.emplace_back(name, text_bytes(text));
}

}  // namespace korvel_fuzz::seeds::home_cache_seeds
