/*
 * Reads stories from XML in two ways. read_story_list is lenient: it gathers the usable entries of
 * a given element and skips the rest. drawing_story_level is strict: it parses an occurrence's
 * metadata, needs exactly one story with the wanted number, and fails if that story's level is
 * missing or out of range.
 */
#include "korvel_vuve/metadata/stories.hpp"

#include <cmath>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

using xml::NamespaceRule;

// Goes on after the first match to catch a second one: number 2 appearing in two `Stories` lists
// is ambiguous, not settled by order.
VuveResult<xml::Node> matching_story(xml::Node root, std::int32_t story) {
    std::optional<xml::Node> match;
    for (xml::Node stories : xml::children_named(root, "Stories", NamespaceRule::Ignored))
        for (xml::Node candidate : xml::children_named(stories, "Story", NamespaceRule::Ignored)) {
            if (!xml::number_matches(candidate, story)) continue;
            if (match) return fail(VuveErrorKind::Unsupported, "Ambiguous drawing story number");
            match = candidate;
        }
    if (!match) return fail(VuveErrorKind::Unsupported, "Missing drawing story number");
    return *match;
}

}  // namespace

std::vector<Story> read_story_list(xml::Node stories) {
    using korvel_base::unicode::trim;
    std::vector<Story> list;
    for (xml::Node story : stories.children()) {
        // Only accepted stories count toward the limit; skipped children do not use it up.
        if (list.size() == limits::stories) break;
        if (!xml::is_named(story, "Story", NamespaceRule::Ignored)) continue;
        const auto number_text = xml::attribute(story, "number");
        const auto name_text = xml::attribute(story, "name");
        if (!number_text || !name_text) continue;
        const auto number = xml::parse_integer<std::int32_t>(trim(*number_text));
        const std::string_view name = trim(*name_text);
        if (!number || name.empty()) continue;
        // The name is cut to the character limit after trimming, so outer whitespace takes none of
        // the allowance.
        list.push_back(Story{std::string(xml::limit_chars(name, limits::story_name_chars)), *number});
    }
    return list;
}

VuveResult<double> drawing_story_level(const VuveDocument& document, std::uint64_t occurrence, std::int32_t story) {
    const OccurrenceMetadata metadata = TRY(occurrence_metadata(document, occurrence));
    auto parsed = xml::parse_document(metadata.bytes, xml::limits::standard);
    // Only the kind and message of the parse error are passed on.
    if (!parsed) return fail(parsed.error().kind, std::move(parsed.error().message));
    const xml::Node match = TRY(matching_story(parsed->root_element(), story));
    const auto level_text = xml::attribute(match, "level");
    const auto level = level_text ? xml::parse_real(*level_text) : std::nullopt;
    // The finite test is needed for NaN, which would pass the magnitude comparison. A level
    // exactly at the limit is accepted.
    if (!level || !std::isfinite(*level) || std::fabs(*level) > limits::story_level_magnitude)
        return fail(VuveErrorKind::Unsupported, "Invalid drawing story level");
    // Checked last, so a level read while the document was changing is not returned.
    TRY(document.ensure_unchanged());
    return *level;
}

}  // namespace korvel_vuve::metadata
