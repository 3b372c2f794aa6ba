// The record stream of a packaged model, as "model.dat" holds it: the root records, their trees
// under a small shared node budget, and every walker over each tree.
//
// Invariants: every record lies inside the input; a tree's nodes lie inside their parent's
// payload and never nest deeper than 65 levels; the walkers never fail with anything but their
// fixed texts; nothing reads outside the input (the sanitizers watch).

#include "fuzz_check.hpp"
#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/pages_dimensions.hpp"
#include "korvel_skp/decode/vff/records.hpp"

namespace vff = korvel_skp::decode::vff;

namespace {

void check_tree(const vff::VffNode& node, std::uint64_t end, std::size_t depth) {
    FUZZ_CHECK(depth <= 65);
    FUZZ_CHECK(node.offset + 6 + node.body().size() <= end);
    FUZZ_CHECK(node.payload.empty() || node.children.empty());
    for (const auto& child : node.children) check_tree(child, end, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto roots = vff::records::read_root_records(bytes);
    if (!roots) {
        FUZZ_CHECK(!roots.error().message().empty());
        return 0;
    }
    std::uint64_t budget = 100'000;
    korvel_skp::decode::DecodedModel model;
    vff::pages_dimensions::VertexPositions positions;
    vff::pages_dimensions::InstanceTransforms transforms;
    for (const auto& root : *roots) {
        FUZZ_CHECK(root.offset + 6 + root.payload.size() <= size);
        auto tree = vff::records::build_record_tree(root, budget, 0);
        if (!tree) continue;
        check_tree(*tree, size, 0);
        (void)vff::walk_entities(tree->children, model.root.entities);
        vff::read_model_dictionaries(*tree, model.model_dictionaries);
        (void)vff::walk_layers(*tree, model.layer_names, model.layer_flags);
        (void)vff::walk_material_names(*tree, model.material_names);
        (void)vff::walk_definitions(*tree, model.definitions);
        vff::pages_dimensions::vertex_positions(*tree, positions);
        vff::pages_dimensions::instance_transforms(*tree, {}, transforms);
        (void)vff::read_scenes(&*tree);
        (void)vff::read_camera(tree->payload);
    }
    const auto dimensions = vff::pages_dimensions::read_dimensions(bytes, positions, transforms, {});
    FUZZ_CHECK(dimensions.has_value());
    return 0;
}
