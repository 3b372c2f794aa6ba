/*
 * Turns record payloads and small XML documents into plain descriptions: a shadow time, a
 * material, a style and an environment. The XML readers share one path: parse_document checks the
 * size and parses, first_descendant finds the element of interest, and attribute and the number
 * helpers turn its texts into values. A reader returns nothing when the document does not parse or
 * that element is absent, while a missing or bad detail below it leaves a default or drops just
 * that part. No state is kept between calls.
 */
#include "korvel_skp/decode/vff/shadow.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "korvel_base/bytes.hpp"
#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decoded/strconv.hpp"

namespace korvel_skp::decode::vff::shadow {

namespace {

namespace xml = korvel_vuve::xml;
using korvel_base::bytes::le32;
using decoded::strconv::parse_float;
using decoded::strconv::parse_int;

constexpr std::uint64_t seconds_per_day = 86'400;

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Folding covers ASCII letters only, so other bytes, such as those of a UTF-8 sequence, must match
// exactly.
bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Compares the local name, so a namespace prefix on the element plays no part in the match.
bool named_like(xml::Node node, std::string_view name) { return node.is_element() && equal_folded(node.local_name(), name); }

std::optional<xml::Node> first_child(xml::Node parent, std::string_view name) {
    for (xml::Node child : parent.children())
        if (named_like(child, name)) return child;
    return std::nullopt;
}

// The first element below `node` named `name`, in document order.
std::optional<xml::Node> first_descendant(xml::Node node, std::string_view name) {
    // Each child is tested before the search goes below it, which gives document order; `node`
    // itself is not tested.
    for (xml::Node child : node.children()) {
        if (named_like(child, name)) return child;
        if (auto found = first_descendant(child, name)) return found;
    }
    return std::nullopt;
}

// Goes on below an element that matched, so a match nested in another match is passed to `each`
// too, after the outer one.
template <class Each>
void each_descendant(xml::Node node, std::string_view name, Each each) {
    for (xml::Node child : node.children()) {
        if (named_like(child, name)) each(child);
        each_descendant(child, name, each);
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The first text child of an element.
std::string_view first_text(xml::Node element) {
    // Text that follows a child element or comment as a separate node is not joined on; an element
    // without text gives an empty view.
    for (xml::Node child : element.children())
        if (child.is_text()) return child.value();
    return {};
}

// A whole text as a finite 32-bit real.
std::optional<float> strict_float(std::string_view text) {
    float value = 0;
    // from_chars takes no leading space and no plus sign, so callers trim first. The end check
    // refuses "1.5x", and isfinite refuses the "inf" and "nan" that from_chars itself accepts.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// parse_int stops at the first character that is no digit, so "12px" gives 12. The range is
// checked on the 64-bit value, before the cast could wrap it.
std::optional<std::int32_t> int32_of(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const auto value = parse_int(*text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// Missing, unreadable and NaN values become 0, but an infinity passes through to the caller.
double real_or_zero(std::optional<std::string_view> text) {
    if (!text) return 0;
    const auto value = parse_float(*text);
    return value && !std::isnan(*value) ? *value : 0;
}

// Roughness or metalness inside the "pbrmr" element: enabled when the switch is "1" and the
// factor lies within 0 to 1.
void read_factor(xml::Node pbr, std::string_view switch_name, std::string_view factor_name, bool& enabled, float& factor) {
    const auto on = first_child(pbr, switch_name);
    const auto value = first_child(pbr, factor_name);
    // Returning here or after a failed parse leaves both outputs as the caller had them, so the
    // defaults of the description stay.
    if (!on || !value || trim(first_text(*on)) != "1") return;
    const auto r = strict_float(trim(first_text(*value)));
    if (!r) return;
    // A readable factor is stored even when it is out of range: 1.5 gives enabled false with
    // factor 1.5, and -0.5 gives enabled false with factor 0.
    enabled = *r >= 0 && *r <= 1;
    factor = *r > 0 ? *r : 0;
}

// The variant's text between its start tag and its end tag, without the white space around it.
std::string raw_inner_text(xml::Node variant) {
    constexpr std::string_view space = "\t\n\f\r ";
    std::string_view text = variant.inner_raw();
    const std::size_t first = text.find_first_not_of(space);
    // Text of white space alone has no first character to keep, and substr would throw on npos.
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    return std::string(text);
}

}  // namespace

std::optional<ShadowTime> shadow_time_of(std::uint64_t seconds) {
    // Days to a proleptic Gregorian date (the civil-from-days rule, eras of 400 years).
    const std::int64_t days = static_cast<std::int64_t>(seconds / seconds_per_day) + 719'468;
    // The shift above moves the count to a 1 March that starts an era, so a leap day falls at the
    // end of a year. For seconds = 0 the shifted day is 719468, giving era 4 and day of era
    // 135080.
    const std::int64_t era = days / 146'097;
    const std::int64_t doe = days - era * 146'097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: for 146096 the sum is 145999 and the year 399, while without it 146000 / 365 would give
    // 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 is the length of five months in a row from there. Day
    // of year 306 gives mp 10 and day 1, which is 1 January.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year: 369 + 4 * 400 + 1 = 1970 for seconds = 0.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Keeps the year within four digits and so within the 16-bit field. Stamps from
    // read_shadow_info are 32 bits wide and end in 2106, so they do not reach this.
    if (year > 9999) return std::nullopt;
    const std::uint64_t rest = seconds % seconds_per_day;
    return ShadowTime{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                      static_cast<std::uint8_t>(rest / 3600), static_cast<std::uint8_t>(rest / 60 % 60),
                      static_cast<std::uint8_t>(rest % 60)};
}

// The time record is looked up inside the payload of the 26000 record, not beside it. The size
// must be exactly four bytes, which is what le32 reads.
std::optional<ShadowTime> read_shadow_info(Bytes payload) {
    const auto shadow = records::find_record(payload, 26000);
    if (!shadow) return std::nullopt;
    const auto time = records::find_record(*shadow, 26001);
    if (!time || time->size() != 4) return std::nullopt;
    return shadow_time_of(le32(*time, 0));
}

std::optional<xml::Document> parse_document(Bytes bytes) {
    // Refuses an oversized input before any parsing work is spent on it.
    if (bytes.size() > limits::document_bytes) return std::nullopt;
    auto document = xml::parse_document(korvel_base::bytes::as_text(bytes), limits::document_bytes,
                                        limits::document_bytes, limits::document_nodes);
    if (!document) return std::nullopt;
    return std::move(*document);
}

// An exact local name wins over a folded one wherever it stands: with Name="a" name="b", asking
// for "name" gives "b". The second pass accepts only attributes without a namespace. A present but
// empty attribute gives an empty view, not nullopt.
std::optional<std::string_view> attribute(xml::Node element, std::string_view name) {
    for (const auto& a : element.attributes())
        if (a.local_name() == name) return a.value();
    for (const auto& a : element.attributes())
        if (!a.has_namespace() && equal_folded(a.name(), name)) return a.value();
    return std::nullopt;
}

std::optional<MaterialDescription> read_material_xml(Bytes bytes) {
    const auto document = parse_document(bytes);
    if (!document) return std::nullopt;
    const auto material = first_descendant(document->document_node(), "material");
    if (!material) return std::nullopt;
    MaterialDescription out;
    if (const auto name = shadow::attribute(*material, "name"); name && !name->empty()) out.name = std::string(*name);
    // An absent attribute compares unequal to "1", so opacity then keeps its default. A trans of
    // 0.25 gives 0.75, one of 3 gives -2 and is clamped to 0, and a missing one counts as 0 and
    // gives 1.
    if (shadow::attribute(*material, "useTrans") == "1")
        out.opacity = std::clamp(1 - real_or_zero(shadow::attribute(*material, "trans")), 0.0, 1.0);
    if (const auto texture = first_descendant(*material, "texture")) {
        MaterialDescription::Texture t;
        t.file_name = std::string(shadow::attribute(*texture, "textureFilename").value_or(""));
        t.x_scale = real_or_zero(shadow::attribute(*texture, "xScale"));
        t.y_scale = real_or_zero(shadow::attribute(*texture, "yScale"));
        out.texture = std::move(t);
    }
    // Searches all levels below the material, so an image nested inside the texture element is
    // found as well; the "pbrmr" element below must be a direct child.
    if (const auto image = first_descendant(*material, "image"))
        out.image_path = std::string(shadow::attribute(*image, "path").value_or(""));
    const std::string_view channels[] = {"colorRed", "colorGreen", "colorBlue"};
    // Each channel falls back on its own: a material with only colorRed="10" becomes 10, 128, 128.
    for (int i = 0; i < 3; ++i) out.color[i] = int32_of(shadow::attribute(*material, channels[i])).value_or(128);
    if (const auto pbr = first_child(*material, "pbrmr")) {
        read_factor(*pbr, "enable_roughness", "roughnessFactor", out.roughness_enabled, out.roughness_factor);
        read_factor(*pbr, "enable_metalness", "metallicFactor", out.metalness_enabled, out.metalness_factor);
    }
    out.colorized = shadow::attribute(*material, "type") == "2";
    out.colorize_type = int32_of(shadow::attribute(*material, "colorizeType")).value_or(0);
    return out;
}

std::optional<ScreenImage> read_screen_image(xml::Node element) {
    ScreenImage image;
    image.name = std::string(shadow::attribute(element, "name").value_or(""));
    // An entry with this exact name yields no image, and the caller leaves it out of the list.
    if (image.name == "<MODEL SPACE>") return std::nullopt;
    // Keeps the remaining attributes in order under their full names. The comparison is exact, so
    // a "Name" attribute can supply the image's name and still appear here.
    for (const auto& a : element.attributes())
        if (a.name() != "name") image.attributes.emplace_back(std::string(a.name()), std::string(a.value()));
    // A direct "image" child comes first; only without one is the first "image" inside "images"
    // taken.
    std::optional<xml::Node> picture = first_child(element, "image");
    if (!picture)
        if (const auto images = first_child(element, "images")) picture = first_child(*images, "image");
    if (picture) {
        image.path = std::string(shadow::attribute(*picture, "path").value_or(""));
        image.file_name = std::string(shadow::attribute(*picture, "file_name").value_or(""));
    }
    return image;
}

std::optional<StyleDescription> read_style_xml(Bytes bytes) {
    const auto document = parse_document(bytes);
    if (!document) return std::nullopt;
    const auto style = first_descendant(document->document_node(), "style");
    if (!style) return std::nullopt;
    StyleDescription out;
    out.name = std::string(shadow::attribute(*style, "name").value_or(""));
    out.desc = std::string(shadow::attribute(*style, "desc").value_or(""));
    for (xml::Node item : style->children()) {
        if (!named_like(item, "item")) continue;
        const auto id = shadow::attribute(item, "id") ? parse_int(*shadow::attribute(item, "id")) : std::nullopt;
        // The upper bound makes the cast to the 32-bit map key exact; an item without a usable id
        // is skipped, not an error.
        if (!id || *id < 0 || *id > INT32_MAX) continue;
        const auto variant = first_child(item, "variant");
        if (!variant) continue;
        // These ids fill a typed field in addition to the raw entry stored below. An unreadable
        // number leaves the field as it was.
        if (*id == 2002 || *id == 2003) {
            if (const auto value = int32_of(first_text(*variant))) (*id == 2002 ? out.item_2002 : out.item_2003) = *value;
        } else if (*id == 5001) {
            // Collected in a fresh list and then assigned, so with several 5001 items the last one
            // replaces the images of the earlier ones, even if it has none.
            std::vector<ScreenImage> images;
            each_descendant(*variant, "screenimage", [&](xml::Node node) {
                if (auto image = read_screen_image(node)) images.push_back(std::move(*image));
            });
            out.screen_images = std::move(images);
        }
        // A later item with the same id replaces the earlier one.
        out.items.insert_or_assign(static_cast<std::int32_t>(*id),
                                   std::pair{int32_of(shadow::attribute(*variant, "type")).value_or(0), raw_inner_text(*variant)});
    }
    return out;
}

}  // namespace korvel_skp::decode::vff::shadow

namespace korvel_skp::decode::vff {

std::optional<EnvironmentDescription> read_environment(Bytes bytes) {
    const auto document = shadow::parse_document(bytes);
    if (!document) return std::nullopt;
    const auto environment = shadow::first_descendant(document->document_node(), "environment");
    if (!environment) return std::nullopt;
    EnvironmentDescription out;

    // Flags must be exactly "0" or "1", without white space, whereas the numbers read by `real`
    // are trimmed first.
    auto flag = [&](std::string_view name) -> std::optional<bool> {
        const auto value = shadow::attribute(*environment, name);
        if (value == "1") return true;
        if (value == "0") return false;
        return std::nullopt;
    };
    auto real = [&](std::string_view name) -> std::optional<float> {
        const auto value = shadow::attribute(*environment, name);
        return value ? shadow::strict_float(shadow::trim(*value)) : std::nullopt;
    };
    // All five settings or none: the first that is missing or invalid leaves them absent.
    const auto ibl = flag("ibl_enabled");
    const auto skybox = ibl ? flag("skybox_enabled") : std::nullopt;
    const auto angle = skybox ? real("rotation_angle") : std::nullopt;
    const auto skybox_gain = angle ? real("skybox_gain") : std::nullopt;
    const auto reflection_gain = skybox_gain && *skybox_gain >= 0 ? real("reflection_gain") : std::nullopt;
    if (reflection_gain && *reflection_gain >= 0) {
        // fmod keeps the sign of the angle, so the negative case needs a full turn added: 450
        // gives 90, and -90 stays -90 and becomes 270.
        float rotation = std::fmod(*angle, 360.0f);
        if (rotation < 0) rotation += 360.0f;
        // A tiny negative remainder rounds up to 360 itself, which is the angle 0.
        if (rotation >= 360.0f) rotation = 0;
        out.settings = EnvironmentSettings{*ibl, *skybox, rotation, *skybox_gain, *reflection_gain};
    }

    std::string_view file;
    if (const auto name = shadow::attribute(*environment, "ibl_filename"); name && !name->empty()) {
        file = *name;
    } else if (const auto image = shadow::first_child(*environment, "ibl_image")) {
        // The alternative name is used only when the path attribute is absent; an empty path still
        // wins and leaves no file name.
        if (const auto path = shadow::attribute(*image, "path"))
            file = *path;
        else if (const auto alt = shadow::attribute(*image, "file_name"))
            file = *alt;
    }
    // Keeps what follows the last separator of either kind: "a\b/sky.hdr" gives "sky.hdr". A path
    // that ends in a separator leaves an empty part, which is dropped below like "." and "..".
    const std::size_t cut = file.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? file : file.substr(cut + 1);
    if (!last.empty() && last != "." && last != "..") out.ibl_file_name = std::string(last);
    return out;
}

}  // namespace korvel_skp::decode::vff
