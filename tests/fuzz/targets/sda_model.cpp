// The SDA member of a fixed generated project loaded as the program's resident model: the input
// is the member's bytes, in a project whose model has a metadata package with a room and a
// window. The first byte picks the two texture options (A 0 to 2, B 0 or 1).
//
// Invariants: a load that succeeds gives a model that keeps every promise of the resident model
// and holds exactly its own lease; a failure has a text and a kind the loader makes of the
// payload (the source never fails or cancels) and leaves nothing reserved. The loaded model is
// then built into its renderer scene: a scene holds exactly its measured bytes (the model's lease
// gone), at most 65,536 batches, indices inside their meshes and renderer values that are finite
// and at most 1e12 in magnitude; a failed build has a text and leaves nothing reserved; dropping
// the scene gives every byte back.

#include "fuzz_check.hpp"
#include "scene_checks.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/model/occurrence.hpp"
#include "korvel_vuve/model/sda/resident.hpp"

namespace {

namespace model = korvel_vuve::model;
namespace doubles = korvel_testkit::resident;
using korvel_vuve::VuveErrorKind;

// Bounds what one input may hold at once.
constexpr std::uint64_t memory_limit = 512ull << 20;

std::uint64_t held(const korvel_content::reservation::ResourceLedger& ledger) {
    return ledger.snapshot(false)->host_used;
}

std::string joined(const std::vector<std::string>& faults) {
    std::string out;
    for (const auto& fault : faults) out += fault + "; ";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 6);
    // The package's first member starts at its first byte, and a file that begins with the
    // container marker "BXCN" is a container of its own (its version byte decides), not a package:
    // such a payload makes another kind of file, which the container tests cover.
    if (input.size >= 4 && std::memcmp(input.data, "BXCN", 4) == 0) return 0;
    korvel_testkit::vuve::ProjectBuilder builder;
    builder.add_model({.sda_payload = korvel_fuzz::as_bytes(input.data, input.size),
                       .mdp_payload = doubles::standard_package()});
    auto project = model::open_project(std::make_shared<korvel_testkit::MemorySource>(builder.build()));
    FUZZ_CHECK_MSG(project, project ? "" : project.error().diagnostic_text());

    const korvel_content::reservation::ResourceLedger ledger(memory_limit, 0, false);
    korvel_content::resident::LedgerReservation memory{korvel_content::preparation_budget::PreparationBudget(ledger)};
    doubles::TaggingPreparer preparer;
    doubles::ProgressLog progress;
    const model::sda::resident::BuildContext context{.texture_preparer = preparer,
                                                     .progress = progress,
                                                     .texture_option_a = static_cast<std::uint8_t>(input.choice % 3),
                                                     .texture_option_b = static_cast<std::uint8_t>(input.choice / 3),
                                                     .memory = memory};
    auto outcome = model::sda::resident::load(*project, 0, context, korvel_vuve::NeverCancelled{});
    if (!outcome) {
        const VuveErrorKind kind = outcome.error().kind;
        FUZZ_CHECK(!outcome.error().message.empty());
        FUZZ_CHECK_MSG(kind == VuveErrorKind::Malformed || kind == VuveErrorKind::Unsupported ||
                           kind == VuveErrorKind::ResourceLimit || kind == VuveErrorKind::Missing,
                       outcome.error().diagnostic_text());
        FUZZ_CHECK(held(ledger) == 0);
        return 0;
    }
    auto* resident = std::get_if<model::ResidentModel>(&*outcome);
    FUZZ_CHECK(resident != nullptr);
    const auto faults = doubles::invariant_faults(*resident);
    FUZZ_CHECK_MSG(faults.empty(), joined(faults));
    FUZZ_CHECK(!resident->instances.empty());
    FUZZ_CHECK(held(ledger) == resident->lease.host_bytes());
    FUZZ_CHECK(resident->appearance.texture_images.size() <= preparer.made);

    {
        const korvel_app::model::scene::ResidentGeometry geometry{
            std::make_shared<model::ResidentModel>(std::move(*resident)), nullptr};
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
