// The sheet layout reader (a PublisherItem document) on a member between guard bytes, for the
// item GUID 00000000-0000-0000-0000-000000000001.
//
// Invariants: the reading never fails as a whole and records at most one problem, with a text;
// the source is read only inside the member; a record has the expected identity, at least one
// page and a positive, finite size; a text is kept only when it is UTF-8.

#include <cmath>

#include "fuzz_check.hpp"
#include "guarded_source.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/catalog.hpp"
#include "vuve_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const korvel_vuve::Guid identity = *korvel_vuve::Guid::parse("00000000-0000-0000-0000-000000000001");
    const korvel_fuzz::GuardedSource source(data, size);
    korvel_vuve::BxpkMember member;
    member.path = {"00000000-0000-0000-0000-000000000001.xml"};
    member.offset = source.start();
    member.length = size;
    member.kind = korvel_vuve::BxpkMemberKind::Xml;

    const korvel_vuve::PublisherItem item = korvel_vuve::catalog::pages::read_sheet_descriptor(source, member, identity);
    FUZZ_CHECK(item.problems.size() <= 1);
    for (const korvel_vuve::VuveError& problem : item.problems) {
        korvel_fuzz::check_failure(problem);
        FUZZ_CHECK(problem.path == member.path);
    }
    FUZZ_CHECK(item.problems.empty() == item.record.has_value());
    if (item.text) {
        FUZZ_CHECK(korvel_base::utf8::is_valid(*item.text));
        FUZZ_CHECK(*item.text == korvel_fuzz::as_text(data, size));
    }
    if (item.record) {
        FUZZ_CHECK(item.record->member_identity == identity);
        FUZZ_CHECK(item.record->pages >= 1);
        FUZZ_CHECK(std::isfinite(item.record->width) && item.record->width > 0);
        FUZZ_CHECK(std::isfinite(item.record->height) && item.record->height > 0);
    }
    return 0;
}
