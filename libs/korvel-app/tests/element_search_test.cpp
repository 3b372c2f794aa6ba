// Element reads, search and summary over generated VUVe projects: the filters and their edge
// cases, the counters, the group table with its sums and samples, and the limits on a project
// of 50,001 elements.

#include <gtest/gtest.h>

#include "korvel_app/application/element_search.hpp"
#include "korvel_app/element_links.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace element_search_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::application::element_search;
using korvel_testkit::vuve::guid_text;
namespace mdp = korvel_testkit::mdp;

// The element numbered n (element documents are named from 0xe00 on, past the project's own
// GUIDs).
sheet::Guid guid(std::uint64_t n) { return korvel_vuve::Guid::parse(guid_text(0xe00 + n))->bytes; }

struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> bytes;
    reader::DocumentSession session;
};

// Entry 0 a sheet, entry 1 the model with the storeys and element documents given.
Opened project(std::vector<mdp::Story> stories, std::vector<mdp::ElementDocument> elements,
               std::vector<std::pair<std::string, std::string>> extra = {}) {
    korvel_testkit::vuve::ProjectBuilder builder;
    builder.add_sheet({});
    builder.add_model({.mdp_payload = [&](const std::string& id) {
        mdp::ModelDocument model{.id = id};
        model.stories = stories;
        mdp::MdpBuilder package;
        package.model(model);
        for (const auto& element : elements) package.element(element);
        for (const auto& [name, text] : extra) package.add(name, text);
        return package.build();
    }});
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(builder.build());
    auto opened = korvel_content::lib::Source::open(bytes, 1 << 20);
    if (!opened) throw std::runtime_error(opened.error().display_text());
    return {bytes, reader::make_session(std::move(*opened))};
}

mdp::ElementDocument element(std::uint64_t n, std::string name, std::string type, std::string floor,
                             std::vector<mdp::Info> infos = {}) {
    mdp::ElementDocument doc{.id = guid_text(0xe00 + n), .name = std::move(name), .floornum = std::move(floor),
                             .type = std::move(type)};
    if (!infos.empty()) doc.blocks.push_back({"Dimensions", std::move(infos)});
    return doc;
}

// The small project: five elements, a document that is no element and one that names another;
// the model's own document is listed too and counts as no element.
Opened small() {
    return project({{"1", "Ground"}, {"2", "\xC3\x89tage"}, {"-2", "Basement"}, {"2", "Upper"}},
                   {
                       element(1, "Wall \xC3\x89tage", "WAL2", "2", {{"Area", "12", "m2"}, {"Area (net)", "10", "m2"}}),
                       element(2, "Slab", "SLAB", "-2", {{"AREA", " -3.5 ", "m2"}, {"\xC3\x89tage", "x", ""}}),
                       element(3, "Door", "DOOR", "1", {{"area", "0,5", "m2"}, {"Note", "Fire door", ""}}),
                       element(4, "wall small", "wal2", "2", {{"Area", "1,234", "m2"}, {"Area", "3", "ft2"}}),
                       element(5, "Room", "ROOM", "7", {{"Area (net)", "20", "m2"}}),
                   },
                   {{guid_text(0xe06) + ".xml", "<PublisherItem/>"},
                    {guid_text(0xe07) + ".xml", mdp::ElementDocument{.id = guid_text(0xe08)}.text()}});
}

std::string describe(const element_links::ElementReply& reply) {
    if (const auto* failed = std::get_if<element_links::reply::Failed>(&reply)) return failed->failure.fmt();
    if (const auto* missing = std::get_if<element_links::reply::Missing>(&reply)) return "missing: " + missing->text;
    return element_links::record_of(reply) ? "found" : "nothing";
}

std::vector<std::string> names(const FindResult& result) {
    std::vector<std::string> out;
    for (const auto& match : result.matches) out.push_back(match.name);
    return out;
}

// Find in model 1 (the generated projects' model), or in `model`.
std::shared_ptr<const FindResult> find_in(const reader::DocumentSession& session, ElementQuery query,
                                       std::uint64_t model = 1) {
    query.model = model;
    auto result = run(session, search::Find{query}, {});
    if (!result) {
        ADD_FAILURE() << result.error().fmt();
        return std::make_shared<const FindResult>();
    }
    return std::get<std::shared_ptr<const FindResult>>(*result);
}

std::shared_ptr<const SummaryResult> summarize(const reader::DocumentSession& session, search::Summarize request) {
    request.query.model = 1;
    auto result = run(session, request, {});
    if (!result) {
        ADD_FAILURE() << result.error().fmt();
        return std::make_shared<const SummaryResult>();
    }
    return std::get<std::shared_ptr<const SummaryResult>>(*result);
}

TEST(ElementSearch, FiltersAndTheirEdgeCases) {
    const Opened p = small();
    using Names = std::vector<std::string>;
    const struct {
        std::string_view name;
        ElementQuery query;
        Names expected;
    } cases[] = {
        {"everything", {}, {"Wall \xC3\x89tage", "Slab", "Door", "wall small", "Room"}},
        {"a storey that names none", {.storey = "Attic"}, {}},
        {"a storey by its lower case, all storeys of the name", {.storey = "\xC3\xA9TAGE"}, {"Wall \xC3\x89tage", "wall small"}},
        {"value without property filters nothing", {.value = "nothing like it"},
         {"Wall \xC3\x89tage", "Slab", "Door", "wall small", "Room"}},
        {"a key matches whole, in any ASCII case", {.property = "Area"}, {"Wall \xC3\x89tage", "Slab", "Door", "wall small"}},
        {"Area (net)", {.property = "area (NET)"}, {"Wall \xC3\x89tage", "Room"}},
        {"an upper-case \xC3\x89 is no lower-case \xC3\xA9 in a key", {.property = "\xC3\xA9tage"}, {}},
        {"the name filter lower-cases both sides", {.name = "\xC3\xA9"}, {"Wall \xC3\x89tage"}},
        {"name in ASCII", {.name = "WALL"}, {"Wall \xC3\x89tage", "wall small"}},
        {"kind folds ASCII letters", {.kind = "Wal2"}, {"Wall \xC3\x89tage", "wall small"}},
        {"kind is whole", {.kind = "WAL"}, {}},
        {"floor -2", {.floor = -2}, {"Slab"}},
        {"property with value", {.property = "note", .value = "FIRE"}, {"Door"}},
        {"every filter at once", {.kind = "wal2", .name = "small", .storey = "upper", .property = "AREA", .floor = 2},
         {"wall small"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(*find_in(p.session, c.query)), c.expected) << c.name;

    const auto all = find_in(p.session, {});
    EXPECT_EQ(all->counts, (ScanCounts{5, 1, 2, true}));
    EXPECT_EQ(all->storeys.size(), 4u);
    EXPECT_EQ(find_in(p.session, {.storey = "Attic"})->counts.scanned, 5u);

    const auto slab = find_in(p.session, {.property = "area"})->matches.at(1);
    EXPECT_EQ(slab.guid, guid(2));
    EXPECT_EQ(slab.type, "SLAB");
    EXPECT_EQ(slab.floor, -2);
    EXPECT_EQ(slab.layer, 0);
    EXPECT_EQ(slab.storey, "Basement");
    EXPECT_EQ(slab.property, (ElementMatch::MatchedProperty{"Dimensions", " -3.5 ", "m2"}));
    // The first storey of the floor names it; a floor no storey has names none.
    EXPECT_EQ(find_in(p.session, {.name = "wall small"})->matches.at(0).storey, "\xC3\x89tage");
    EXPECT_EQ(find_in(p.session, {.name = "room"})->matches.at(0).storey, std::nullopt);
}

TEST(ElementSearch, SummariesGroupSumAndSample) {
    const Opened p = small();
    const auto by_floor = summarize(p.session, {.sum = "area", .group_by = search::GroupBy::Floor});
    ASSERT_EQ(by_floor->groups.size(), 4u);
    // Two elements on floor 2 first; the others keep the order their first element was met in.
    EXPECT_EQ(by_floor->groups[0].key, "2");
    EXPECT_EQ(by_floor->groups[0].count, 2u);
    EXPECT_EQ(by_floor->groups[1].key, "-2");
    EXPECT_EQ(by_floor->groups[2].key, "1");
    EXPECT_EQ(by_floor->groups[3].key, "7");
    // 12 m2 added; "1,234" could group thousands, so it is a sample (its later "3 ft2" unread).
    EXPECT_EQ(by_floor->groups[0].sums, (std::map<std::string, UnitSum>{{"m2", {12, 1}}}));
    EXPECT_EQ(by_floor->groups[0].samples, std::vector<std::string>{"1,234"});
    EXPECT_EQ(by_floor->groups[1].sums, (std::map<std::string, UnitSum>{{"m2", {-3.5, 1}}}));
    EXPECT_EQ(by_floor->groups[2].sums, (std::map<std::string, UnitSum>{{"m2", {0.5, 1}}}));
    EXPECT_EQ(by_floor->groups[3].missing, 1u);
    EXPECT_EQ(by_floor->groups_found, 4u);
    EXPECT_EQ(by_floor->other, 0u);
    EXPECT_EQ(by_floor->counts, (ScanCounts{5, 1, 2, true}));

    const auto one = summarize(p.session, {.query = {.kind = "wal2"}, .sum = "Area"});
    ASSERT_EQ(one->groups.size(), 1u);
    EXPECT_EQ(one->groups[0].key, std::nullopt);
    EXPECT_EQ(one->groups[0].count, 2u);

    const auto by_note = summarize(p.session, {.group_by = search::GroupBy::Property, .group_property = "NOTE"});
    ASSERT_EQ(by_note->groups.size(), 2u);
    EXPECT_EQ(by_note->groups[0].key, std::nullopt);
    EXPECT_EQ(by_note->groups[0].count, 4u);
    EXPECT_EQ(by_note->groups[1].key, "Fire door");

    const auto by_type = summarize(p.session, {.group_by = search::GroupBy::Type});
    ASSERT_EQ(by_type->groups.size(), 5u);  // keys are exact: WAL2 and wal2 differ
}

TEST(ElementSearch, ReadsAndTheirFailures) {
    const Opened p = small();
    auto read = element_links::session_run(p.session, 1, guid(3), std::nullopt, {});
    ASSERT_TRUE(read) << read.error().fmt();
    const auto* record = element_links::record_of(*read);
    ASSERT_TRUE(record) << describe(*read);
    EXPECT_EQ(record->name, "Door");
    EXPECT_EQ(record->model, (element_links::ModelEntry{"DOOR", 1, 0}));
    ASSERT_EQ(record->groups.size(), 1u);
    EXPECT_EQ(record->groups[0].properties.at(1), (element_links::Property{"Note", "Fire door", ""}));
    // A VUVe element has no facts of a face.
    read = element_links::session_run(p.session, 1, guid(3), element_links::HitDetails{}, {});
    ASSERT_TRUE(read && element_links::record_of(*read));
    EXPECT_TRUE(element_links::record_of(*read)->viewer_facts.empty());

    // Not in the model: the missing reply with the content layer's text.
    read = element_links::session_run(p.session, 1, guid(99), std::nullopt, {});
    ASSERT_TRUE(read);
    ASSERT_TRUE(std::holds_alternative<element_links::reply::Missing>(*read));
    EXPECT_FALSE(std::get<element_links::reply::Missing>(*read).text.empty());
    // Not an element: a failure of this element only.
    read = element_links::session_run(p.session, 1, guid(6), std::nullopt, {});
    ASSERT_TRUE(read);
    ASSERT_TRUE(std::holds_alternative<element_links::reply::Failed>(*read));
    EXPECT_EQ(std::get<element_links::reply::Failed>(*read).failure.code, failure::UserFailure::ContentUnsupported);
    // Cancelled reads end the request.
    read = element_links::session_run(p.session, 1, guid(3), std::nullopt, [] { return true; });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, failure::UserFailure::Cancelled);
    auto searched = run(p.session, search::Find{{.model = 1}}, [] { return true; });
    ASSERT_FALSE(searched);
    EXPECT_EQ(searched.error().code, failure::UserFailure::Cancelled);
    // The element request is the read without facts.
    searched = run(p.session, search::Element{guid(1), 1}, {});
    ASSERT_TRUE(searched);
    const auto& reply = std::get<element_links::ElementReply>(*searched);
    ASSERT_TRUE(element_links::record_of(reply));
    EXPECT_EQ(element_links::record_of(reply)->name, "Wall \xC3\x89tage");

    // A changed file is a failure of the whole request.
    p.bytes->set_changed(true);
    read = element_links::session_run(p.session, 1, guid(3), std::nullopt, {});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, failure::UserFailure::SourceChanged);
    p.bytes->set_changed(false);

    p.session->poison();
    for (const auto& result : {run(p.session, search::Find{{.model = 1}}, {}),
                               run(p.session, search::Element{guid(1), 1}, {})}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().fmt(), "internal: element session lock poisoned");
    }
}

// Element work over models whose element metadata cannot be read fails with the reason rather
// than finding nothing: a package whose member index passes the 8 MiB limit, and a storey filter
// over a model whose own document (where the storeys are) is missing.
TEST(ElementSearch, MetadataThatCannotBeReadFailsTheWork) {
    korvel_testkit::vuve::ProjectBuilder builder;
    builder.add_sheet({});
    const std::string first = builder.add_model({.mdp_payload = [](const std::string& id) {
        mdp::MdpBuilder members;
        members.model({.id = id}).element(element(1, "Wall", "WAL2", "0"));
        return members.padded_to_index_size(8'388'609).build();
    }});
    const std::string second = builder.add_model({.mdp_payload = [](const std::string&) {
        return mdp::MdpBuilder().element(element(2, "Slab", "SLAB", "0")).build();
    }});
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(builder.build());
    auto opened = korvel_content::lib::Source::open(bytes, 1 << 20);
    ASSERT_TRUE(opened) << opened.error().display_text();
    const reader::DocumentSession session = reader::make_session(std::move(*opened));

    const std::string over = first + ".mdp: BXPK index resource limit exceeded";
    const struct {
        std::string_view name;
        ElementSearch request;
        std::string failure;  // empty: the request succeeds
    } cases[] = {
        {"find in the model over the limit", search::Find{{.model = 1}}, over},
        {"summarize it", search::Summarize{.query = {.model = 1}}, over},
        {"one of its elements", search::Element{guid(1), 1}, over},
        {"a storey filter without storeys to read",
         search::Find{{.storey = "Ground", .model = 2}},
         "Missing model metadata XML for " + second},
        {"no storey filter: the storeys are only left out", search::Find{{.model = 2}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(session, c.request, {});
        if (c.failure.empty()) {
            ASSERT_TRUE(result) << result.error().fmt();
            continue;
        }
        std::string said;
        if (!result)
            said = result.error().fmt();
        else if (const auto* reply = std::get_if<element_links::ElementReply>(&*result))
            said = describe(*reply);
        EXPECT_NE(said.find(c.failure), std::string::npos) << said;
    }
    const auto slab = run(session, search::Find{{.model = 2}}, {});
    ASSERT_TRUE(slab);
    EXPECT_EQ(names(*std::get<std::shared_ptr<const FindResult>>(*slab)), std::vector<std::string>{"Slab"});
}

// A prepared SketchUp model of one triangle: its element is read with the facts of a picked face
// in place of the (empty) list the read gives, and it is found without a model entry.
TEST(ElementSearch, SketchUpElementsAndTheFactsOfAFace) {
    namespace vff = korvel_testkit::vff;
    const auto root = vff::box(502, {vff::vertex(1, {0, 0, 0}), vff::vertex(2, {10, 0, 0}), vff::vertex(3, {10, 10, 0}),
                                     vff::edge(10, 1, 2), vff::edge(11, 2, 3), vff::edge(12, 3, 1),
                                     vff::face(20, {{{10}, {11}, {12}}})});
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::skp::package(root));
    auto opened = korvel_content::lib::Source::open(bytes, 0);
    ASSERT_TRUE(opened) << opened.error().display_text();
    ASSERT_TRUE(korvel_content::sketchup::prepare_sketchup(*opened->byte_source(), 0, {}, *opened->sketchup(),
                                                           opened->budget(), {}));
    const auto session = reader::make_session(std::move(*opened));
    const auto all = find_in(session, {}, 0);
    ASSERT_FALSE(all->matches.empty());
    EXPECT_EQ(all->matches[0].type, std::nullopt);
    EXPECT_EQ(all->counts.unreadable + all->counts.not_elements, 0u);
    const sheet::Guid element = all->matches[0].guid;
    EXPECT_TRUE(find_in(session, {.kind = "SketchUp"}, 0)->matches.empty());

    auto plain = element_links::session_run(session, 0, element, std::nullopt, {});
    ASSERT_TRUE(plain && element_links::record_of(*plain)) << (plain ? describe(*plain) : plain.error().fmt());
    EXPECT_TRUE(element_links::record_of(*plain)->viewer_facts.empty());
    // The element's own facts are facts, not a property group: untagged, one placement of its
    // definition (a loose face has neither definition nor material).
    namespace fact = element_links::fact;
    EXPECT_EQ(element_links::record_of(*plain)->facts, (std::vector<element_links::ElementFact>{fact::Tag{std::nullopt}}));
    for (const auto& group : element_links::record_of(*plain)->groups) EXPECT_NE(group.name, "SketchUp");
    auto picked = element_links::session_run(session, 0, element, element_links::HitDetails{{}, 0, true}, {});
    ASSERT_TRUE(picked && element_links::record_of(*picked));
    EXPECT_EQ(element_links::record_of(*picked)->viewer_facts,
              (std::vector<element_links::ViewerFact>{{"Face material", "Default material"}}));
    // The same face as facts of its own: the front looked at, the default material.
    EXPECT_EQ(element_links::record_of(*picked)->face_facts,
              (std::vector<element_links::ElementFact>{fact::Side{false}, fact::FaceMaterial{fact::FaceMaterial::Origin::Default, ""}}));
    EXPECT_TRUE(element_links::record_of(*plain)->face_facts.empty());
    auto back = element_links::session_run(session, 0, element, element_links::HitDetails{{}, 0, false}, {});
    ASSERT_TRUE(back && element_links::record_of(*back));
    ASSERT_FALSE(element_links::record_of(*back)->face_facts.empty());
    EXPECT_EQ(element_links::record_of(*back)->face_facts.front(), element_links::ElementFact{fact::Side{true}});
}

// 50,001 elements named by their number; elements 0 to 1,000 have names of their own, the rest
// share one.
const Opened& large() {
    static const Opened opened = [] {
        std::vector<mdp::ElementDocument> elements;
        elements.reserve(50'001);
        for (std::uint64_t i = 0; i < 50'001; ++i)
            elements.push_back(element(0x10000 + i - 0xe00, i <= 1'000 ? "E" + std::to_string(i) : std::string("Same"), "WAL2",
                                       "0", {{"Area", std::to_string(i % 7), "m2"}}));
        return project({}, std::move(elements));
    }();
    return opened;
}

TEST(ElementSearch, TheFiftyThousandAndFirstMatchStopsTheScan) {
    const auto result = find_in(large().session, {.kind = "wal2"});
    EXPECT_EQ(result->matches.size(), 50'000u);
    EXPECT_FALSE(result->counts.complete);
    EXPECT_EQ(result->counts.scanned, 50'001u);
    EXPECT_EQ(result->matches.back().name, "Same");
    const auto named = find_in(large().session, {.name = "E1000"});
    EXPECT_EQ(names(*named), std::vector<std::string>{"E1000"});
    EXPECT_TRUE(named->counts.complete);
}

TEST(ElementSearch, OnlyAThousandGroupsAreKept) {
    const auto result = summarize(large().session, {.sum = "area", .group_by = search::GroupBy::Name});
    ASSERT_EQ(result->groups.size(), 1'000u);
    EXPECT_EQ(result->groups_found, 1'002u);
    EXPECT_EQ(result->groups[0].key, "Same");
    EXPECT_EQ(result->groups[0].count, 49'000u);
    // Equal counts keep the order of first appearance: E0 to E998 follow, E999 and E1000 are cut.
    EXPECT_EQ(result->groups[1].key, "E0");
    EXPECT_EQ(result->groups[999].key, "E998");
    EXPECT_EQ(result->other, 2u);
    EXPECT_TRUE(result->counts.complete);
}

}  // namespace
}  // namespace element_search_test
