// Seeds of the JSON reader targets: texts as agents and state files send them, and one of each
// fault the reader names.

#include <string>

#include "seeds.hpp"

namespace korvel_fuzz::seeds::json_seeds {

namespace {

// Wraps the inner text in that many arrays: nested(2) gives [[0]]. The depth is the number of
// brackets, as the 0 inside opens no level.
std::string nested(std::size_t levels, std::string_view inner = "0") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

}  // namespace

void add_json_seeds(std::map<std::string, SeedSet>& out) {
    const std::pair<std::string, std::string> texts[] = {
        {"request", R"({"api":1,"id":"r1","agent":{"name":"probe","session":"s"},"command":{"op":"state"}})"},
        {"scalars", R"([null,true,false,0,-0,1.5,-2e-3,18446744073709551615,-9223372036854775808,1e300])"},
        {"strings", R"(["plain","esc \" \\ \/ \b \f \n \r \t","\u00e9\u4e2d\ud83d\ude00","ä中😀"])"},
        {"repeated_keys", R"({"a":1,"b":{"c":[1,2,{"d":null}]},"a":2})"},
        {"whitespace", " \t\r\n{ \"k\" : [ 1 , 2 ] }\r\n"},
        {"deepest", nested(127)},
        {"too_deep", nested(128)},
        {"trailing_comma", "[1,2,]"},
        {"trailing_characters", "{} x"},
        {"unterminated_string", "\"abc"},
        {"control_character", "\"a\x01\""},
        {"invalid_escape", R"("\q")"},
        {"lone_surrogate", R"("\ud800")"},
        {"short_hex", R"("\u12")"},
        {"invalid_utf8", "\"\xC3\x28\""},
        {"number_out_of_range", "1e400"},
        {"invalid_number", "-01"},
        {"bad_ident", "nul"},
        {"key_not_string", "{1:2}"},
        {"missing_colon", R"({"a" 1})"},
        {"empty", ""},
    };
    for (const auto& [name, text] : texts) out["json_parse"].emplace_back(name, text_bytes(text));

    // Several of these come in pairs around a bound: 16 and 17 levels, 4096 and 4097 elements.
    const std::pair<std::string, std::string> state_texts[] = {
        {"settings", R"({"data":{"theme":"dark","browser":{"mode":"list","width":360}},"schema_version":1,"store":"settings"})"},
        {"recents", R"({"data":{"entries":[{"bytes":"2f746d70","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})"},
        {"window", R"({"data":{"fullscreen":false,"maximized":true,"size":[1280,800]},"schema_version":1,"store":"window"})"},
        {"depth_16", nested(16)},
        {"depth_17", nested(17)},
        {"real", R"({"a":1.5})"},
        {"root_real", "2.5"},
        {"duplicate_key", R"({"a":1,"a":2})"},
        {"unsorted_keys", R"({"b":1,"a":{"d":2,"c":3}})"},
        {"array_4096", "[" + [] {
             std::string s;
             // The comma goes before each element but the first, so no trailing comma spoils the
             // text: three elements would read 0,0,0.
             for (int i = 0; i < 4096; ++i) s += i ? ",0" : "0";
             return s;
         }() + "]"},
        {"array_4097", "[" + [] {
             std::string s;
             for (int i = 0; i < 4097; ++i) s += i ? ",0" : "0";
             return s;
         }() + "]"},
        {"object_257", "{" + [] {
             std::string s;
             // Counting from 1000 gives the keys 1000 to 1256. They all have four digits, so they
             // are distinct and their order as text is their order as numbers; neither a repeated
             // nor an unsorted key hides the effect of the count, 257.
             for (int i = 0; i < 257; ++i) s += (i ? ",\"" : "\"") + std::to_string(1000 + i) + "\":0";
             return s;
         }() + "}"},
        {"broken", R"({"data":{"x":[1,2}})"},
    };
    for (const auto& [name, text] : state_texts) out["json_state"].emplace_back(name, text_bytes(text));

    // The object form names 13 fields and array_form gives 13 values in the same order, so its
    // second value is the offset and its third the scale. too_long has 14 values. The count of 255
    // in object and 256 in out_of_range lie on either side of what eight unsigned bits can hold.
    const std::pair<std::string, std::string> probe_texts[] = {
        {"minimal", R"({"count":1,"scale":null})"},
        {"object",
         R"({"count":255,"offset":-7,"scale":0.5,"names":["a","b"],"pair":[1,2],"shape":{"type":"circle","radius":2.5},"target":{"kind":"model","index":3},"mode":{"level":9},"id":"x1","flag":true,"extra":{"k":[1,null]},"unit":null,"wide":-9223372036854775808})"},
        {"array_form", R"([3,1,null,[],[0,0],{"type":"square","side":4},{"kind":"none"},"off",17,false,[],null,5])"},
        {"tagged_array", R"({"count":1,"scale":null,"shape":["dot"],"target":["sheet",2],"mode":"on"})"},
        {"missing_field", R"({"scale":null})"},
        {"unknown_field", R"({"count":1,"scale":null,"other":1})"},
        {"duplicate_field", R"({"count":1,"count":2,"scale":null})"},
        {"out_of_range", R"({"count":256,"scale":null})"},
        {"wrong_type", R"({"count":"1","scale":null})"},
        {"unknown_variant", R"({"count":1,"scale":null,"shape":{"type":"hexagon"}})"},
        {"variant_index", R"({"count":1,"scale":null,"shape":{"type":1,"side":2}})"},
        {"too_long", R"([1,0,null,[],[0,0],{"type":"dot"},{"kind":"none"},"on",1,true,null,null,0,9])"},
        {"untagged_miss", R"({"count":1,"scale":null,"id":true})"},
    };
    for (const auto& [name, text] : probe_texts) out["json_decode"].emplace_back(name, text_bytes(text));
}

}  // namespace korvel_fuzz::seeds::json_seeds
