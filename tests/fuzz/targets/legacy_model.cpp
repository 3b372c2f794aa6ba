// A legacy ZRES store, the whole input, loaded as the program's resident model (a standalone
// legacy model file). The first byte picks the spool: in memory, or in a file.
//
// Invariants: a load that succeeds gives a model that keeps every promise of the resident model,
// holds exactly its own lease and gives every byte back when dropped; a failure has a text and a
// kind the loader makes of the store (the source never fails or cancels) and leaves nothing
// reserved and no spool file behind.

#include <unistd.h>

#include <filesystem>

#include "fuzz_check.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_vuve/model/legacy/resident.hpp"
#include "korvel_vuve/model/occurrence.hpp"

namespace {

namespace model = korvel_vuve::model;
namespace lx = korvel_testkit::legacy_export;
using korvel_vuve::VuveErrorKind;

constexpr std::uint64_t memory_limit = 512ull << 20;

std::string joined(const std::vector<std::string>& faults) {
    std::string out;
    for (const auto& fault : faults) out += fault + "; ";
    return out;
}

const std::filesystem::path& spool_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("korvel-fuzz-spools-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    auto project = model::open_project(std::make_shared<korvel_testkit::MemorySource>(korvel_fuzz::as_bytes(input.data, input.size)));
    if (!project) {
        FUZZ_CHECK(!project.error().message.empty());
        return 0;
    }
    lx::TestServices kit(input.choice == 1 ? lx::SpoolKind::File : lx::SpoolKind::Memory, spool_folder(), memory_limit);
    auto loaded = model::legacy::resident::load(*project, 0, kit.services(), korvel_vuve::NeverCancelled{});
    if (!loaded) {
        const VuveErrorKind kind = loaded.error().kind;
        FUZZ_CHECK(!loaded.error().message.empty());
        FUZZ_CHECK_MSG(kind == VuveErrorKind::Malformed || kind == VuveErrorKind::Unsupported ||
                           kind == VuveErrorKind::ResourceLimit || kind == VuveErrorKind::Missing,
                       loaded.error().diagnostic_text());
        FUZZ_CHECK(kit.memory.held() == 0);
        for (const auto& file : kit.spools.files) FUZZ_CHECK(!std::filesystem::exists(file));
        return 0;
    }
    const auto faults = korvel_testkit::resident::invariant_faults(*loaded);
    FUZZ_CHECK_MSG(faults.empty(), joined(faults));
    FUZZ_CHECK(loaded->instances.empty());
    FUZZ_CHECK(kit.memory.held() == loaded->lease.host_bytes());
    *loaded = {};
    FUZZ_CHECK(kit.memory.held() == 0);
    return 0;
}
