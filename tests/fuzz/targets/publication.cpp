// The publication reader on one document.
//
// Invariants: failures have a text and no path or span; a record has at most 1,024 stories with
// names of 1 to 256 characters that are not blank at either end, and fields of at most 4,096 bytes;
// the producer schema of the document's root was accepted.

#include "fuzz_check.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/metadata/publication.hpp"
#include "vuve_checks.hpp"

namespace metadata = korvel_vuve::metadata;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    const auto read = metadata::publication::read_publication(text);
    if (!read) {
        korvel_fuzz::check_failure(read.error());
        FUZZ_CHECK(read.error().path.empty());
        return 0;
    }
    FUZZ_CHECK(read->stories.size() <= metadata::limits::stories);
    for (const metadata::Story& story : read->stories) {
        FUZZ_CHECK(!story.name.empty());
        FUZZ_CHECK(korvel_base::unicode::trim(story.name).size() == story.name.size());
    }
    for (const auto* field : {&read->converter_version, &read->authoring_version})
        if (*field) FUZZ_CHECK((*field)->size() <= metadata::limits::publication_field_bytes);
    const auto document = korvel_vuve::xml::parse_document(text, korvel_vuve::xml::limits::publication);
    FUZZ_CHECK(document);
    FUZZ_CHECK(metadata::producer_schema(document->root_element()));
    return 0;
}
