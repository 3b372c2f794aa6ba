// The BXPK index reader on a whole source held in memory: every index of every nested package.
//
// Invariants: a failure has a text; the member count, nesting and name limits hold; every member
// lies in the source, a package comes before its contents and holds them.

#include "fuzz_check.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/container.hpp"
#include "vuve_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const korvel_testkit::MemorySource source(korvel_fuzz::as_bytes(data, size));
    auto members = korvel_vuve::container::read_bxpk_members(source);
    if (!members) {
        korvel_fuzz::check_failure(members.error());
        return 0;
    }
    korvel_fuzz::check_members(*members, size);
    return 0;
}
