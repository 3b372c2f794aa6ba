/*
 * Builds small record runs in memory and checks how they are read, from single headers up to whole
 * trees. A record here is a two-byte little-endian type, a four-byte little-endian payload length
 * and the payload, so the expected offsets are sums of 6-byte headers and payload sizes. The tree
 * tests take two steps: read_root_records picks the roots out of the data, then build_record_tree
 * descends from one of them and draws on a budget the caller owns. Trees and marks point into the
 * input bytes, so the data has to outlive them.
 */
#include "korvel_skp/decode/vff/records.hpp"

#include <gtest/gtest.h>

#include "korvel_base/bytes.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace vff_records_test {
namespace {

using korvel_skp::DecodeErrorKind;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace records = korvel_skp::decode::vff::records;
namespace vff = korvel_skp::decode::vff;

// The copy into std::string is finished while the tag_hex result is still alive, so the returned
// tag holds no view of a temporary. The type is printed low byte first: 500 is 0x01F4 and gives
// F401.
std::string tag(std::uint16_t type) { return std::string(records::tag_view(records::tag_hex(type))); }

std::vector<std::string> root_tags(const std::vector<korvel_skp::decode::vff::VffRecord>& roots) {
    std::vector<std::string> out;
    for (const auto& r : roots) out.push_back(std::string(records::tag_view(r.tag)) + "@" + std::to_string(r.offset));
    return out;
}

TEST(SkpVffRecords, TagsAndContainers) {
    EXPECT_EQ(tag(500), "F401");
    EXPECT_EQ(tag(6000), "7017");
    EXPECT_EQ(tag(5500), "7C15");
    EXPECT_EQ(tag(1500), "DC05");
    EXPECT_TRUE(records::is_container(500));
    EXPECT_TRUE(records::is_container(19500));
    EXPECT_FALSE(records::is_container(501));
    EXPECT_FALSE(records::is_container(5006));
    EXPECT_FALSE(records::is_container(506));
    EXPECT_EQ(records::tag_text({'D', 'C', '0', '5'}), "DC05");
}

TEST(SkpVffRecords, HeaderChecks) {
    struct Case {
        const char* name;
        Bytes run;
        std::optional<std::size_t> records;
        std::string_view error;
    };
    const Case cases[] = {
        {"empty", {}, 0, ""},
        {"ends exactly", cat({rec(7, {1, 2}), rec(8)}), 2, ""},
        {"one trailing byte", cat({rec(7, {1, 2}), Bytes{0}}), std::nullopt, "truncated VFF record header"},
        {"five trailing bytes", cat({rec(7), Bytes(5, 0)}), std::nullopt, "truncated VFF record header"},
        {"length one too large", raw_record(7, 3, {1, 2}), std::nullopt, "VFF record payload exceeds its container"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = records::index_records(c.run, 0);
        if (c.records) {
            ASSERT_TRUE(index) << index.error().message();
            EXPECT_EQ(index->size(), *c.records);
        } else {
            ASSERT_FALSE(index);
            EXPECT_EQ(index.error().message(), c.error);
            EXPECT_EQ(index.error().kind(), DecodeErrorKind::OutOfRange);
        }
    }
    // The iterator gives a failure once, then the end.
    const Bytes broken = cat({rec(7), Bytes(3, 0)});
    records::RecordCursor cursor(broken, 100);
    const auto first = cursor.next();
    // Two layers are tested: the result has no error, and the optional inside holds a record. At
    // the end of a run the result is still a success but the optional is empty.
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->offset, 100u);
    EXPECT_EQ(cursor.next().error().message(), "truncated VFF record header");
    EXPECT_FALSE(cursor.next().value());
}

TEST(SkpVffRecords, RootsUnwrappedOnceAndDefinitionsLifted) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::string> roots;
    };
    // On its own, the three nested headers take 18 bytes, so the first 5500 starts at 18 and the
    // second at 18 + 7 + 6 = 31. The case that puts a 6-byte record in front expects 24 and 37.
    const Bytes definitions = box(505, {box(6000, {box(6001, {rec(5500, {1}), rec(9), rec(5500, {2})})})});
    // A 500 is opened when it is the sole root, and one level only: the inner 500 at 12 stays
    // closed. A 505 gives way to its 5500 records only if the path 6000, 6001, 5500 is complete;
    // when a step is missing, the 505 itself stays a root.
    const Case cases[] = {
        {"one F401 unwrapped", box(500, {rec(7), box(500, {rec(8)})}), {"0700@6", "F401@12"}},
        {"F401 among others stays", cat({box(500, {rec(7)}), rec(8)}), {"F401@0", "0800@12"}},
        {"definitions in place of F901", cat({rec(7), definitions}), {"0700@0", "7C15@24", "7C15@37"}},
        {"F901 without 7017", box(505, {rec(9)}), {"F901@0"}},
        {"7017 without 7117", box(505, {box(6000, {rec(9)})}), {"F901@0"}},
        {"7117 without 7C15", box(505, {box(6000, {box(6001, {rec(9)})})}), {"F901@0"}},
        {"empty F901", rec(505), {"F901@0"}},
        {"empty data", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roots = records::read_root_records(c.data);
        ASSERT_TRUE(roots) << roots.error().message();
        EXPECT_EQ(root_tags(*roots), c.roots);
    }
    // Only the first 7017 is followed, yet a broken record after it fails the call.
    const Bytes second_broken = box(505, {box(6000, {box(6001, {rec(5500)})}), box(6000, {}), raw_record(9, 50, {})});
    EXPECT_EQ(records::read_root_records(second_broken).error().message(), "VFF record payload exceeds its container");
}

TEST(SkpVffRecords, RootCountLimit) {
    Bytes data;
    data.reserve(6 * 1'000'001);
    for (int i = 0; i < 1'000'000; ++i) data.insert(data.end(), {7, 0, 0, 0, 0, 0});
    EXPECT_EQ(records::read_root_records(data)->size(), 1'000'000u);
    data.insert(data.end(), {7, 0, 0, 0, 0, 0});
    const auto over = records::read_root_records(data);
    EXPECT_EQ(over.error().message(), "VFF root record count exceeds the model budget");
    EXPECT_EQ(over.error().kind(), DecodeErrorKind::ResourceLimit);
    // Records beside the definitions inside 7117 do not count.
    std::vector<Bytes> inner(1'000'001, rec(9));
    inner.push_back(rec(5500));
    const auto lifted = records::read_root_records(box(505, {box(6000, {box(6001, inner)})}));
    ASSERT_TRUE(lifted);
    EXPECT_EQ(lifted->size(), 1u);
}

// A chain of 2000 containers `levels` deep below a root.
Bytes chain(int levels) {
    // The innermost record is a leaf type, so its one payload byte is not taken for a truncated
    // header.
    Bytes node = rec(2001, {1});
    for (int i = 0; i < levels; ++i) node = box(2000, {node});
    return node;
}

TEST(SkpVffRecords, TreesNestAndSpendTheBudget) {
    // The root and 64 levels below it are read; a 66th level fails.
    auto build = [](const Bytes& data, std::uint64_t budget) {
        const auto roots = records::read_root_records(data).value();
        return records::build_record_tree(roots.at(0), budget, 0);
    };
    // With the root at depth 0, chain(64) has its leaf at depth 64, the deepest allowed, and
    // chain(65) at depth 65. The budget of 100 covers 66 nodes, so nesting is what fails.
    EXPECT_TRUE(build(chain(64), 100));
    EXPECT_EQ(build(chain(65), 100).error().message(), "VFF record nesting exceeds 64 levels");
    EXPECT_EQ(build(chain(65), 100).error().kind(), DecodeErrorKind::OutOfRange);

    // Six nodes: the root, its three children and the two inside 2000, leaves and containers alike.
    const Bytes six = box(502, {rec(7, {1}), box(2000, {rec(8), rec(9)}), rec(3500)});
    EXPECT_TRUE(build(six, 6));
    EXPECT_EQ(build(six, 5).error().message(), "VFF record count exceeds the model budget");
    EXPECT_EQ(build(six, 5).error().kind(), DecodeErrorKind::ResourceLimit);

    std::uint64_t budget = 100;
    const auto root = records::read_root_records(six).value()[0];
    const auto tree = records::build_record_tree(root, budget, 0).value();
    EXPECT_EQ(budget, 94u);
    EXPECT_TRUE(tree.payload.empty());
    const std::vector<vff::VffNode> children(tree.children.begin(), tree.children.end());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].type, 7u);
    EXPECT_EQ(children[0].payload.size(), 1u);
    // The 502 header takes 6 bytes and the first child 7, so 2000 starts at 13. Its second child
    // follows one more header and one empty record, at 25.
    EXPECT_EQ(children[1].offset, 6u + 7);
    EXPECT_TRUE(children[1].payload.empty());
    const std::vector<vff::VffNode> inner(children[1].children.begin(), children[1].children.end());
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[1].type, 9u);
    EXPECT_EQ(inner[1].offset, 6u + 7 + 6 + 6);
    // 3500 is a container: an empty payload gives a node without children.
    EXPECT_TRUE(children[2].children.empty());
    EXPECT_TRUE(children[2].payload.empty());
    // A leaf keeps its payload, even one that holds records.
    budget = 10;
    const auto leaf = records::build_record_tree(records::read_root_records(box(501, {rec(7)})).value()[0], budget, 0).value();
    EXPECT_TRUE(leaf.children.empty());
    EXPECT_EQ(leaf.payload.size(), 6u);
}

TEST(SkpVffRecords, TreeChecksFailInPreOrder) {
    // The first failure in pre-order is the one reported: the nesting and the budget of a record
    // come before its children's headers, each child's header before the child itself. Only
    // containers' payloads are read as records.
    struct Case {
        const char* name;
        Bytes root;
        std::uint64_t budget;
        std::string_view error;  // empty: the tree reads
    };
    const Bytes broken_header = cat({rec(7), Bytes{1, 2, 3}});
    // For the budget cases, count nodes in pre-order. With 2, the root and the 7 use it up, and
    // the 8 fails before 2000 is opened. With 4, the root, 2000 and the 7 inside it take 3, so the
    // stray bytes are met with one left. With 3, the trailing leaf is the fourth node and fails.
    const Case cases[] = {
        {"a leaf's payload is not read", box(502, {rec(501, {1, 2, 3}), rec(7, Bytes{0xFF, 0xFF})}), 10, ""},
        {"truncated header two levels down", box(502, {rec(7), box(2000, {box(3500, {broken_header})})}), 10,
         "truncated VFF record header"},
        {"overrun inside a container", box(502, {box(2000, {raw_record(8, 9, {1})})}), 10,
         "VFF record payload exceeds its container"},
        {"budget spent before a later break", box(502, {rec(7), rec(8), box(2000, {broken_header})}), 2,
         "VFF record count exceeds the model budget"},
        {"break met before the budget is spent", box(502, {box(2000, {broken_header}), rec(7), rec(8)}), 4,
         "truncated VFF record header"},
        {"budget spent by a leaf at the end", box(502, {box(2000, {rec(7)}), rec(8)}), 3,
         "VFF record count exceeds the model budget"},
        {"a break too deep, with budget to spare", [&] {
             // The innermost of the 65 containers is at depth 64, still allowed. Its three bytes
             // cannot form a header, and that is found before there is a child at depth 65 to
             // reject.
             Bytes node = Bytes{1, 2, 3};
             for (int i = 0; i < 65; ++i) node = box(2000, {node});
             return node;
         }(), 1000, "truncated VFF record header"},
        {"too deep, with budget to spare", chain(66), 1000, "VFF record nesting exceeds 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto roots = records::read_root_records(c.root).value();
        // Noting records of some types on the way changes nothing about the checks.
        const records::TypeSet marked{7, 2000, 3500};
        for (const bool marking : {false, true}) {
            std::uint64_t budget = c.budget;
            records::Marks marks;
            const auto tree = marking ? records::build_record_tree(roots.at(0), budget, 0, marked, marks)
                                      : records::build_record_tree(roots.at(0), budget, 0);
            if (c.error.empty()) {
                EXPECT_TRUE(tree) << tree.error().message();
            } else {
                ASSERT_FALSE(tree);
                EXPECT_EQ(tree.error().message(), c.error);
            }
        }
    }
}

TEST(SkpVffRecords, TreesNoteMarkedRecordsInPreOrder) {
    // Leaves and containers of the marked types at any depth, each before what it holds; the
    // tree's own record is not noted, nor records inside a leaf's payload.
    const Bytes data = box(5500, {rec(519, {1}), box(2000, {box(5500, {rec(519)}), rec(501, rec(519))}), box(15001, {}), rec(8)});
    std::uint64_t budget = 100;
    records::Marks marks;
    const auto root = records::read_root_records(data).value().at(0);
    // The tree itself is dropped at once. The marks stay usable because they point to record
    // headers inside data, not into the tree.
    ASSERT_TRUE(records::build_record_tree(root, budget, 0, records::TypeSet{519, 5500, 15001}, marks));
    std::vector<std::pair<std::uint16_t, std::ptrdiff_t>> seen;
    // Subtracting the start of data turns a mark into an offset. The 519 inside the 501 would show
    // up as 37, and the tree's own 5500 as 0; neither may appear.
    for (const std::uint8_t* at : marks) seen.emplace_back(records::header_type(at), at - data.data());
    const std::vector<std::pair<std::uint16_t, std::ptrdiff_t>> expected{{519, 6}, {5500, 6 + 7 + 6}, {519, 6 + 7 + 6 + 6}, {15001, 6 + 7 + 6 + 12 + 12}};
    EXPECT_EQ(seen, expected);
}

TEST(SkpVffRecords, RecordsReadInPlaceMatchTheirBytes) {
    // Every record reached through the runs views the bytes behind its own header, at its offset.
    const Bytes data = box(502, {rec(7, {1, 2}), box(2000, {box(3500, {rec(9, {3})}), rec(2001, {4, 5})}), box(2500, {})});
    std::uint64_t budget = 100;
    const auto root = records::read_root_records(data).value().at(0);
    const auto tree = records::build_record_tree(root, budget, 0).value();
    std::vector<std::pair<std::uint16_t, std::uint64_t>> seen;
    // The lambda is handed itself as self, since it cannot name itself. The stated void return
    // type is needed because the recursive call comes before a type could be deduced.
    auto visit = [&](auto&& self, const vff::VffNode& node) -> void {
        seen.emplace_back(node.type, node.offset);
        const auto body = node.body();
        // For containers too, body() gives the bytes behind the header, where payload would be
        // empty: 41 for the root, the 47 of data less its header.
        EXPECT_EQ(body.size(), korvel_base::bytes::le32(data, node.offset + 2));
        if (!body.empty()) EXPECT_EQ(data.data() + node.offset + 6, body.data());
        EXPECT_EQ(node.type, data[node.offset] | data[node.offset + 1] << 8);
        for (const vff::VffNode& child : node.children) self(self, child);
    };
    visit(visit, tree);
    const std::vector<std::pair<std::uint16_t, std::uint64_t>> expected = {
        {502, 0}, {7, 6}, {2000, 14}, {3500, 20}, {9, 26}, {2001, 33}, {2500, 41}};
    EXPECT_EQ(seen, expected);
}

TEST(SkpVffRecords, FinderAndChildLists) {
    const Bytes run = cat({rec(7, {1}), rec(1500, {2, 3}), rec(1500, {4})});
    // The first of the two 1500 records is the one found. The iterators come from separate calls
    // and form a range only because both results view the same bytes of run.
    EXPECT_EQ(Bytes(records::find_record(run, "DC05")->begin(), records::find_record(run, "DC05")->end()), (Bytes{2, 3}));
    EXPECT_FALSE(records::find_record(run, "DC0"));
    EXPECT_FALSE(records::find_record(run, "DC05X"));
    EXPECT_FALSE(records::find_record(cat({rec(7), raw_record(1500, 9, {})}), "DC05"));
    EXPECT_FALSE(records::find_record(Bytes{}, "0700"));

    bool malformed = false;
    EXPECT_EQ(records::collect_children(run, 0, malformed).size(), 3u);
    EXPECT_FALSE(malformed);
    // Type 0 breaks a run even though its header is complete and its length is 0. The record read
    // before it is kept.
    EXPECT_EQ(records::collect_children(cat({rec(7), rec(0)}), 0, malformed).size(), 1u);
    EXPECT_TRUE(malformed);
    // Back to false, so that the next check sees what its own call sets. There the size comparison
    // stands left of &&, so the call has run before the flag is read.
    malformed = false;
    EXPECT_TRUE(records::collect_children(cat({rec(7), Bytes{1}}), 0, malformed).size() == 1 && malformed);
    // The same broken run from which collect_children keeps one record gives nothing at all here.
    EXPECT_TRUE(records::child_entries(cat({rec(7), Bytes{1}})).empty());
}

}  // namespace
}  // namespace vff_records_test
