// The recent-files reader on a whole recents document text.
//
// Invariants: a refusal has a text; an accepted list keeps the limits (at most 128 references,
// each 1 to 4096 bytes, absolute, free of zero bytes, no two alike) and is written back as a
// document that reads as the same list.

#include <set>
#include <string>

#include "fuzz_check.hpp"
#include "korvel_app/history/recents.hpp"

namespace history = korvel_app::history;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = history::read_recents(korvel_fuzz::as_text(data, size));
    if (!list) {
        FUZZ_CHECK(!list.error().empty());
        return 0;
    }
    FUZZ_CHECK(list->size() <= history::limits::recent_entries);
    std::set<history::RecentReference> seen;
    for (const history::RecentReference& reference : *list) {
        FUZZ_CHECK(!reference.empty() && reference.size() <= history::limits::reference_bytes);
        FUZZ_CHECK(reference.front() == '/');
        FUZZ_CHECK(reference.find('\0') == std::string::npos);
        FUZZ_CHECK(seen.insert(reference).second);
    }
    auto text = history::recents_document(*list);
    FUZZ_CHECK_MSG(text, text.error());
    auto again = history::read_recents(*text);
    FUZZ_CHECK_MSG(again, again.error());
    FUZZ_CHECK(*again == *list);
    return 0;
}
