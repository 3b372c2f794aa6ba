/*
 * Packs text into a fixed-size tag, cutting longer text at the tag's size in bytes and filling up
 * shorter text with zero bytes.
 */
#include "ui/form_controls/values.hpp"

#include <algorithm>

namespace ui::form_controls {

FlaggedName flagged_name(std::string_view text) {
    korvel_app::settings::LocaleTag tag;
    tag.bytes.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), tag.bytes.size()), tag.bytes.begin());
    return tag;
}

}  // namespace ui::form_controls
