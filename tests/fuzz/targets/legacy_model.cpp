// A legacy ZRES store, the whole input, loaded as the program's resident model (a standalone
// legacy model file). The first byte picks the spool: in memory, or in a file.
//
// Invariants: a load that succeeds gives a model that keeps every promise of the resident model
// and holds exactly its own lease; a failure has a text and a kind the loader makes of the store
// (the source never fails or cancels) and leaves nothing reserved and no spool file behind. The
// loaded model is then built into its renderer scene, which keeps the scene's promises (see
// scene_checks.hpp); a failed build has a text and leaves nothing reserved; dropping the scene
// gives every byte back.

#include <unistd.h>

#include <filesystem>

#include "fuzz_check.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"
#include "scene_checks.hpp"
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

std::uint64_t held(const korvel_content::reservation::ResourceLedger& ledger) {
    return ledger.snapshot(false)->host_used;
}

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
    // The model's memory, spools included, comes from a real ledger, which the scene is admitted in.
    const korvel_content::reservation::ResourceLedger ledger(memory_limit, 0, false);
    korvel_content::resident::LedgerReservation memory{korvel_content::preparation_budget::PreparationBudget(ledger)};
    const model::legacy::LegacyLoadServices services{memory, kit.spools, kit.preparer, kit.progress};
    auto loaded = model::legacy::resident::load(*project, 0, services, korvel_vuve::NeverCancelled{});
    if (!loaded) {
        const VuveErrorKind kind = loaded.error().kind;
        FUZZ_CHECK(!loaded.error().message.empty());
        FUZZ_CHECK_MSG(kind == VuveErrorKind::Malformed || kind == VuveErrorKind::Unsupported ||
                           kind == VuveErrorKind::ResourceLimit || kind == VuveErrorKind::Missing,
                       loaded.error().diagnostic_text());
        FUZZ_CHECK(held(ledger) == 0);
        for (const auto& file : kit.spools.files) FUZZ_CHECK(!std::filesystem::exists(file));
        return 0;
    }
    const auto faults = korvel_testkit::resident::invariant_faults(*loaded);
    FUZZ_CHECK_MSG(faults.empty(), joined(faults));
    FUZZ_CHECK(loaded->instances.empty());
    FUZZ_CHECK(held(ledger) == loaded->lease.host_bytes());
    {
        const korvel_app::model::scene::ResidentGeometry geometry{
            std::make_shared<model::ResidentModel>(std::move(*loaded)), nullptr};
        auto scene = korvel_app::model::scene::build(geometry, [] { return false; });
        if (!scene) {
            FUZZ_CHECK(!scene.error().empty());
            FUZZ_CHECK(held(ledger) == 0);
            return 0;
        }
        korvel_fuzz::check_scene(*scene);
        FUZZ_CHECK(held(ledger) == scene->lease->host_bytes());
    }
    FUZZ_CHECK(held(ledger) == 0);
    return 0;
}
