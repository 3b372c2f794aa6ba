// Opening a VUVe source held in memory, as the program opens a project file: the layout is
// recognised, then a package's members, index.xml, layouts and tile sets are read into the catalog.
//
// Invariants: a failure has a text; the opened members, catalog entries and publisher items keep
// their limits and refer only to what exists (see vuve_checks.hpp).

#include "fuzz_check.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "vuve_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const korvel_testkit::MemorySource source(korvel_fuzz::as_bytes(data, size));
    auto opened = korvel_vuve::bxcn::open_source(source);
    if (!opened) {
        korvel_fuzz::check_failure(opened.error());
        return 0;
    }
    korvel_fuzz::check_opened(*opened, source);
    return 0;
}
