// The catalog reader on a fuzzed index.xml inside a fixed, well-formed project package (two
// sheets, one of them of two pages, a sheet without its members, two models, one of legacy
// geometry, and a folder's worth of GUIDs), opened as the program opens a project file, so that
// the entries the text names find real members, layouts and tile sets.
//
// Invariants: those of an opened source (see vuve_checks.hpp); a failure has a text.

#include "fuzz_check.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "vuve_checks.hpp"

namespace {

// The project's members without index.xml; the GUIDs are guid_text(1) to guid_text(6).
const korvel_testkit::bxpk::BxpkBuilder& project_members() {
    static const korvel_testkit::bxpk::BxpkBuilder members = [] {
        korvel_testkit::vuve::ProjectBuilder project;
        project.add_sheet({});
        project.add_sheet({.title = "Two pages", .pages = 2});
        project.add_sheet({.title = "Bare", .layout = false, .package = false, .preview = false});
        project.add_model({});
        project.add_model({.title = "Legacy", .sda = false, .legacy = true});
        project.open_folder("Folder");
        return project.members();
    }();
    return members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvel_testkit::bxpk::BxpkBuilder package = project_members();
    package.add("index.xml", korvel_fuzz::as_bytes(data, size));
    const korvel_testkit::MemorySource source(package.build());
    auto opened = korvel_vuve::bxcn::open_source(source);
    if (!opened) {
        korvel_fuzz::check_failure(opened.error());
        return 0;
    }
    korvel_fuzz::check_opened(*opened, source);
    return 0;
}
