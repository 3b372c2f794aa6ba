// The record stream of a packaged model, as "model.dat" holds it: the root records, their trees
// under a small shared node budget, and every walker over each tree.
//
// Invariants: every record lies inside the input; a tree's nodes lie inside their parent's
// payload and never nest deeper than 65 levels; the walkers never fail with anything but their
// fixed texts; a tree checked while noting records checks and spends as one checked without,
// and what the tables and the ends of dimensions read from the notes is what the walks read;
// nothing reads outside the input (the sanitizers watch). The roots taken one at a time as the
// bytes come (`RootStream`) are the same records, and fail for the same inputs, never asking for
// bytes past the input's end nor giving a root whose header it has not asked for.

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>
#include <iterator>
#include <string>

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

// Two maps of numbers, ordered or hashed, equal bit for bit (a NaN equals itself).
template <class Map>
bool same_bits(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(); x != a.end(); ++x) {
        const auto y = b.find(x->first);
        if (y == b.end() || std::size(x->second) != std::size(y->second)) return false;
        if (std::size(x->second) != 0 &&
            std::memcmp(std::data(x->second), std::data(y->second), sizeof(double) * std::size(x->second)) != 0)
            return false;
    }
    return true;
}

std::string failure_of(const vff::DecodeResult<void>& result) { return result ? std::string() : std::string(result.error().message()); }

// The tables read from a tree's notes against the three walks run one after another.
void check_tables(const vff::VffNode& tree, const vff::records::Marks& marks) {
    korvel_skp::decode::DecodedModel fused, walked;
    vff::TableTargets targets{fused.layer_names, fused.layer_flags, fused.material_names, fused.definitions};
    const auto read = vff::walk_tables(tree, marks, targets);
    std::string first = failure_of(vff::walk_layers(tree, walked.layer_names, walked.layer_flags));
    if (first.empty()) first = failure_of(vff::walk_material_names(tree, walked.material_names));
    if (first.empty()) first = failure_of(vff::walk_definitions(tree, walked.definitions));
    FUZZ_CHECK(failure_of(read) == first);
    if (!read) return;
    FUZZ_CHECK(fused.layer_names == walked.layer_names && fused.layer_flags == walked.layer_flags &&
               fused.material_names == walked.material_names && fused.definitions.size() == walked.definitions.size());
    const auto scene = tree.is(519) ? std::optional(tree) : vff::find_first(tree.children, 519);
    FUZZ_CHECK(scene.has_value() == targets.first_scene.has_value());
    FUZZ_CHECK(!scene || scene->offset == targets.first_scene->offset);
}

// The roots as a stream gives them, or nothing when it fails.
std::optional<std::vector<vff::VffRecord>> streamed_roots(std::span<const std::uint8_t> bytes) {
    std::uint64_t asked = 0;
    vff::records::RootStream stream(bytes, [&](std::uint64_t end) {
        FUZZ_CHECK(end <= bytes.size());
        asked = std::max(asked, end);
        return true;
    });
    std::vector<vff::VffRecord> out;
    for (;;) {
        auto root = stream.next();
        if (!root) return std::nullopt;
        if (!*root) return out;
        FUZZ_CHECK((*root)->offset + 6 <= asked);
        out.push_back(**root);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto roots = vff::records::read_root_records(bytes);
    const auto streamed = streamed_roots(bytes);
    FUZZ_CHECK(streamed.has_value() == roots.has_value());
    if (roots && streamed) {
        FUZZ_CHECK(streamed->size() == roots->size());
        for (std::size_t i = 0; i < roots->size(); ++i)
            FUZZ_CHECK((*streamed)[i].offset == (*roots)[i].offset && (*streamed)[i].type == (*roots)[i].type &&
                       (*streamed)[i].payload.data() == (*roots)[i].payload.data() &&
                       (*streamed)[i].payload.size() == (*roots)[i].payload.size());
    }
    if (!roots) {
        FUZZ_CHECK(!roots.error().message().empty());
        return 0;
    }
    std::uint64_t budget = 100'000, marked_budget = budget;
    korvel_skp::decode::DecodedModel model;
    vff::pages_dimensions::VertexPositions positions;
    vff::pages_dimensions::InstanceTransforms transforms;
    for (const auto& root : *roots) {
        FUZZ_CHECK(root.offset + 6 + root.payload.size() <= size);
        auto tree = vff::records::build_record_tree(root, budget, 0);
        vff::records::Marks marks;
        const auto marked = vff::records::build_record_tree(root, marked_budget, 0, vff::pages_dimensions::end_types, marks);
        FUZZ_CHECK(tree.has_value() == marked.has_value() && budget == marked_budget);
        if (!tree) {
            FUZZ_CHECK(tree.error() == marked.error());
            continue;
        }
        check_tree(*tree, size, 0);
        check_tables(*tree, marks);
        vff::pages_dimensions::VertexPositions walked_positions, gathered_positions;
        vff::pages_dimensions::InstanceTransforms walked_transforms, gathered_transforms;
        vff::pages_dimensions::vertex_positions(*tree, walked_positions);
        vff::pages_dimensions::instance_transforms(*tree, {}, walked_transforms);
        vff::pages_dimensions::gather_ends(*tree, marks, gathered_positions, gathered_transforms);
        FUZZ_CHECK(same_bits(walked_positions, gathered_positions) && same_bits(walked_transforms, gathered_transforms));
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
