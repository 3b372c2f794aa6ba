// Seeds of the element text and link targets: property values with links of every kind the
// classification tells apart, and numbers and texts at the edges of their tests.

#include <string>

#include "seeds.hpp"

namespace korvel_fuzz::seeds::element_seeds {

void add_element_seeds(std::map<std::string, SeedSet>& out) {
    const std::string guid = "0123abcd-4567-89AB-cdef-0123456789ab";
    out["element_links"] = {
        {"layout", with_choice(0, "See [plan](VUVADOZIZEZARIR://Show2DDocument?LayoutGUID=" + guid + "&hypermodel=A%20B)")},
        {"web_and_other", with_choice(1, "[a](https://x) [b]( ftp://y )\n[c](mailto:z)[d](vuvadozizezarir://show3dview)")},
        {"broken", with_choice(2, "[x[y](http://a) [](  ) [open](http://no\n[only label]\n[a](vuvadozizezarir://show2ddocument?layoutGuid=)")},
        {"many", with_choice(3, [] {
             std::string s;
             for (int i = 0; i < 70; ++i) s += "[" + std::to_string(i) + "](http://x)";
             return s;
         }())},
    };
    out["element_text"] = {
        {"numbers", with_choice(0, " -3.5 ")},
        {"comma", with_choice(0, "0,5")},
        {"thousands", with_choice(0, "1,234")},
        {"exponent", with_choice(0, "1e3")},
        {"contains", with_choice(1, "Wall \xC3\x89tage\n\xC3\xA9")},
        {"sigma", with_choice(1, "\xCE\x9F\xCE\xA3\n\xCF\x82")},
        {"keys", with_choice(1, "AREA\narea")},
        {"invalid", with_choice(1, "\xFF" "A\n\xEF\xBF\xBD")},
    };
}

}  // namespace korvel_fuzz::seeds::element_seeds
