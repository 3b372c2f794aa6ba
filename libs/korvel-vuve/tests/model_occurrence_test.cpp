// Model occurrences on generated projects: opening for model work, the occurrence lookup, the
// environment with its tolerated failures and the legacy settings' background, the metadata
// document, and the element metadata scan with its name rules and budgets.

#include "korvel_vuve/model/occurrence.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "korvel_testkit/zres_writer.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/model/legacy.hpp"
#include "korvel_vuve/project/models.hpp"
#include "metadata_fixture.hpp"

namespace korvel_vuve::model {
namespace model_occurrence_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using metadata_fixture::message_of;
namespace mdp = korvel_testkit::mdp;
namespace vuve = korvel_testkit::vuve;
namespace zres = korvel_testkit::zres;

// A home view that is accepted: both points have all three coordinates. The refused one in the
// environment test leaves out a z.
const std::string home_view = mdp::home_view(R"(perspective="1" sunAzimuth="10" sunAltitude="20")",
                                             R"(x="1" y="2" z="3")", R"(x="0" y="0" z="0")");

// The model's own document for its GUID, with the given background and home view.
std::function<Bytes(const std::string&)> model_package(std::optional<std::string> background, std::string home,
                                                       std::vector<mdp::ElementDocument> elements = {}) {
    // Captures by copy, since the returned function is called after this one has returned and
    // references to the parameters would dangle. The GUID comes in as an argument because the
    // builder settles it when the model is added.
    return [=](const std::string& guid) {
        mdp::MdpBuilder package;
        package.model({.id = guid, .background = background, .home_view = home});
        for (const auto& element : elements) package.element(element);
        return package.build();
    };
}

// Stores the text under the model's own document name without looking at it, so a test can plant a
// document that does not parse.
std::function<Bytes(const std::string&)> raw_package(std::string text) {
    return [=](const std::string& guid) { return mdp::MdpBuilder().add(guid + ".xml", text).build(); };
}

// Without settings the store has no Settings.bin, which the environment test uses to get the
// missing resource note.
Bytes legacy_store(std::optional<Bytes> settings) { return mdp::legacy_store(std::nullopt, std::move(settings)); }

// Answers true from its `after`-th question on.
class CountdownProbe final : public CancelProbe {
public:
    // With 0 the first question is already answered yes; with 2 the answers are no, no, then yes
    // from there on.
    explicit CountdownProbe(std::uint64_t after) : left_(after) {}
    // The zero test short-circuits, so the counter stops at zero instead of wrapping round, and
    // the answer stays yes.
    bool is_cancelled() const override { return left_ == 0 || (--left_, false); }

private:
    // Mutable because is_cancelled is const in the interface but has to count. Each test therefore
    // needs a new probe, as a used one has fewer answers left.
    mutable std::uint64_t left_;
};

TEST(ModelOccurrence, OpenProjectOwnsTheSource) {
    vuve::ProjectBuilder builder;
    builder.add_model({});
    auto source = std::make_shared<MemorySource>(builder.build());
    auto project = open_project(source);
    ASSERT_TRUE(project) << project.error().diagnostic_text();
    // The project shares the caller's source object and makes no copy, which is why changing
    // source below reaches later opens of it.
    EXPECT_EQ(project->source.get(), source.get());
    EXPECT_EQ(project->opened.entries.size(), 1u);

    source->set_changed(true);
    EXPECT_EQ(message_of(open_project(source)), MemorySource::changed_text);
    EXPECT_EQ(message_of(open_project(std::make_shared<MemorySource>(ascii("not a project")))).empty(), false);
}

TEST(ModelOccurrence, Lookup) {
    // Three entries in a fixed order: a model at 0, a sheet at 1 and a legacy model at 2. Index 3
    // is the first one past the end.
    vuve::ProjectBuilder builder;
    builder.add_model({});
    builder.add_sheet({});
    builder.add_model({.sda = false, .legacy = true, .legacy_payload = legacy_store(zres::settings_bin())});
    const auto opened = metadata_fixture::open_project(builder);
    const NeverCancelled never;

    struct Case {
        std::uint64_t index;
        std::string message;
        bool legacy = false;
    };
    // message_of gives "(ok)" for a success, so one column serves for both found and refused
    // occurrences.
    const Case cases[] = {
        {0, "(ok)"},
        {1, "publishing entry is not a 3D model"},
        {2, "(ok)", true},
        {3, "publishing occurrence does not exist"},
    };
    for (const Case& c : cases) {
        const auto found = find_occurrence(*opened, c.index, never);
        EXPECT_EQ(message_of(found), c.message) << c.index;
        // The flag can only be read from a result, so refused lookups are compared by message
        // alone.
        if (found) EXPECT_EQ(found->legacy, c.legacy) << c.index;
    }

    // Cancellation comes before the file is checked.
    opened.source->reset_counters();
    // Answers yes to the first question, so neither call should get as far as checking the file.
    const CountdownProbe cancelled(0);
    EXPECT_EQ(message_of(find_occurrence(*opened, 0, cancelled)), "Model loading canceled");
    EXPECT_EQ(message_of(occurrence_environment(*opened, 0, cancelled)), "Model loading canceled");
    EXPECT_EQ(opened.source->check_calls(), 0u);
}

TEST(ModelOccurrence, Environment) {
    // The two note fields differ: notes holds what the environment itself lists, while note is the
    // single reason why the document or its home view could not be used.
    struct Case {
        std::string name;
        vuve::ModelSpec spec;
        std::vector<std::string> notes;
        std::optional<metadata::PublishedBackground> background;
        bool home_view = false;
        std::optional<std::string> note;
    };
    const std::string missing_background = "Missing published Background";
    const std::string unreadable = "<PublisherItem";  // does not parse
    // The first point has only x and y, which is enough for the whole home view to be refused.
    const std::string bad_home =
        mdp::home_view(R"(perspective="1" sunAzimuth="10" sunAltitude="20")", R"(x="1" y="2")", R"(x="0" y="0" z="0")");
    // Builds a model with a legacy store and no SDA, so that settings in the store can stand in
    // for a background missing from the metadata package.
    const auto legacy = [](std::function<Bytes(const std::string&)> package, std::optional<Bytes> settings) {
        return vuve::ModelSpec{.sda = false, .legacy = true, .legacy_payload = legacy_store(std::move(settings)),
                               .mdp_payload = std::move(package)};
    };
    const auto settings = [](std::uint32_t code) { return zres::settings_bin({.background = code}); };

    std::vector<Case> cases;
    cases.push_back({"published", {.mdp_payload = model_package("1", home_view)}, {}, metadata::PublishedBackground::Black, true});
    // A refused home view does not cost the background, which stays Black. The reason appears in
    // note only, and notes stays empty.
    cases.push_back({"home view refused", {.mdp_payload = model_package("1", bad_home)}, {}, metadata::PublishedBackground::Black,
                     false, "Invalid camera coordinate/angle"});
    // There is no legacy store to fall back on, so the missing background gives one note and no
    // value.
    cases.push_back({"SDA without background", {.mdp_payload = model_package(std::nullopt, home_view)}, {missing_background},
                     std::nullopt, true});
    {
        // The document cannot be parsed at all, yet the background still comes from the legacy
        // settings, where code 4 is Sky.
        Case c{"unreadable document, legacy settings", legacy(raw_package(unreadable), settings(4)), {}, metadata::PublishedBackground::Sky};
        // Takes the expected text from the parser itself, so the case does not depend on the
        // wording of its message.
        const std::string parse = message_of(xml::parse_document(unreadable, xml::limits::standard));
        c.notes = {"Environment unavailable: " + parse};
        c.note = parse;
        cases.push_back(std::move(c));
    }
    // The note about the missing published value stays even though the settings then supply White.
    cases.push_back({"legacy code 3", legacy(model_package(std::nullopt, home_view), settings(3)), {missing_background},
                     metadata::PublishedBackground::White, true});
    // An unknown code adds a second note and leaves the background empty; no default is put in its
    // place.
    cases.push_back({"legacy code 2", legacy(model_package(std::nullopt, home_view), settings(2)),
                     {missing_background, "Unsupported legacy Settings background value 2"}, std::nullopt, true});
    // The landed settings reader names the store's own missing resource.
    cases.push_back({"legacy without Settings.bin", legacy(model_package(std::nullopt, home_view), std::nullopt),
                     {missing_background, "Legacy Settings background unavailable: missing ZRES resource Settings.bin"},
                     std::nullopt, true});
    // The published value wins. Settings code 2 would have added the unsupported note, so the
    // empty list also shows that the settings did not contribute.
    cases.push_back({"legacy published background", legacy(model_package("3", home_view), settings(2)), {},
                     metadata::PublishedBackground::White, true});
    {
        // Without a package there is neither background nor home view, and the same reason appears
        // in both fields, with a prefix in notes.
        Case c{"no package", {.mdp = false}, {}, std::nullopt};
        c.notes = {"Environment unavailable: Model metadata unavailable or ambiguous"};
        c.note = "Model metadata unavailable or ambiguous";
        cases.push_back(std::move(c));
    }

    for (const Case& c : cases) {
        vuve::ProjectBuilder builder;
        builder.add_model(c.spec);
        const auto opened = metadata_fixture::open_project(builder);
        const auto environment = occurrence_environment(*opened, 0, NeverCancelled{});
        // Each of these cases has to succeed: a failure in the content of the metadata becomes a
        // note and does not end the call.
        ASSERT_TRUE(environment) << c.name << ": " << environment.error().diagnostic_text();
        EXPECT_EQ(environment->environment.notes, c.notes) << c.name;
        EXPECT_EQ(environment->environment.background, c.background) << c.name;
        EXPECT_EQ(environment->home_view.has_value(), c.home_view) << c.name;
        EXPECT_EQ(environment->note, c.note) << c.name;
    }
}

TEST(ModelOccurrence, EnvironmentPassesOnWhatEndsTheReading) {
    vuve::ProjectBuilder builder;
    builder.add_model({.mdp_payload = model_package("1", home_view)});
    // The published background is left out so that the legacy settings have to be read, which
    // gives the second model a longer path through the file.
    builder.add_model({.sda = false, .legacy = true, .legacy_payload = legacy_store(zres::settings_bin()),
                       .mdp_payload = model_package(std::nullopt, home_view)});
    const auto opened = metadata_fixture::open_project(builder);

    for (std::uint64_t occurrence : {0u, 1u}) {
        // The last check of the file fails after everything was read.
        opened.source->reset_counters();
        // A complete run that only serves to count the checks. The counters are reset before it,
        // so the count belongs to this occurrence alone.
        ASSERT_TRUE(occurrence_environment(*opened, occurrence, NeverCancelled{}));
        const std::uint64_t checks = opened.source->check_calls();
        // All but the last of the counted checks pass, so the change is noticed only after the
        // environment has been put together, and it still has to replace the result.
        opened.source->change_after_checks(checks - 1);
        const auto changed = occurrence_environment(*opened, occurrence, NeverCancelled{});
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().kind, VuveErrorKind::SourceChanged) << occurrence;
        // Undoes both parts of the change, the state and the countdown, since the same source
        // serves the read failure below and the next occurrence.
        opened.source->set_changed(false);
        opened.source->change_after_checks(UINT32_MAX);

        // A read that fails is no note.
        opened.source->fail_reads(vuve_error(VuveErrorKind::Io, "disk gone"));
        // The source's own message comes back without the "Environment unavailable" prefix that a
        // tolerated failure gets.
        EXPECT_EQ(message_of(occurrence_environment(*opened, occurrence, NeverCancelled{})), "disk gone");
        opened.source->fail_reads(std::nullopt);
    }

    // A cancellation while the legacy settings are read is returned, not noted: the probe's
    // questions before the settings are the environment's own and the lookup's.
    const CountdownProbe during_settings(2);
    // The first two questions are answered no and the third yes. Noting the cancellation like an
    // unreadable store would return a successful environment that is incomplete.
    EXPECT_EQ(message_of(occurrence_environment(*opened, 1, during_settings)), "Model loading canceled");
}

TEST(ModelOccurrence, MetadataDocument) {
    vuve::ProjectBuilder builder;
    // The returned id is the model's GUID text, from which the names of both the package and its
    // document are formed.
    const std::string id = builder.add_model({.mdp_payload = model_package("1", home_view)});
    // The closing tag does not match the open one, so the package can be read but its document
    // cannot be parsed.
    builder.add_model({.mdp_payload = raw_package("<PublisherItem><a></b></PublisherItem>")});
    const auto opened = metadata_fixture::open_project(builder);

    auto document = occurrence_metadata_document(*opened, 0);
    ASSERT_TRUE(document) << document.error().diagnostic_text();
    EXPECT_EQ(document->tree.root_element().name(), "PublisherItem");
    // The path leads from the outside in: first the package, then the document inside it.
    EXPECT_EQ(document->path, (std::vector<std::string>{id + ".mdp", id + ".xml"}));
    // The tree still reads its bytes once the record has moved.
    const MetadataDocument moved = std::move(*document);
    // Reading an attribute after the move would go wrong if the tree pointed into a buffer that
    // changed its address along with the record.
    EXPECT_EQ(xml::attribute(moved.tree.root_element(), "id"), id);

    const auto broken = occurrence_metadata_document(*opened, 1);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, VuveErrorKind::Malformed);
    // The failure carries the same two-step path as a success does, so a broken document can be
    // told from a broken package.
    EXPECT_EQ(broken.error().path.size(), 2u);
    EXPECT_EQ(broken.error().path.back(), vuve::guid_text(2) + ".xml");
}

// A model whose package holds the given members, after its own document unless told otherwise.
metadata_fixture::Opened scanned(std::function<void(mdp::MdpBuilder&)> add, bool own_document = true) {
    vuve::ProjectBuilder builder;
    // Captures by copy because the builder calls this later, from its own copy of the function.
    builder.add_model({.mdp_payload = [add, own_document](const std::string& guid) {
        mdp::MdpBuilder package;
        if (own_document) package.model({.id = guid});
        add(package);
        return package.build();
    }});
    // A sheet as occurrence 1 gives the scan an entry that is not a model, and makes 2 the first
    // index past the end.
    builder.add_sheet({});
    return metadata_fixture::open_project(builder);
}

// Pads with spaces after the root element, where XML allows white space, so the document stays
// valid at an exact size. A length below the natural one, such as the default 0, changes nothing.
std::string element_text(const std::string& id, const std::string& type, std::size_t length = 0) {
    std::string text = mdp::ElementDocument{.id = id, .type = type}.text();
    if (length > text.size()) text.append(length - text.size(), ' ');
    return text;
}

// Dereferences the parse result unchecked, so the generated text has to be a valid GUID.
ModelGuid guid(std::uint64_t n) { return *Guid::parse(vuve::guid_text(n)); }

TEST(ModelOccurrence, ElementScan) {
    // Each document is a room except for one thing. Upper case in the name is accepted, and so is
    // a size of exactly 65,536 bytes. Left out are a further suffix after .xml, one byte more than
    // that size, an id that differs from the name, a document in a nested package and a name that
    // is no GUID.
    const auto opened = scanned([](mdp::MdpBuilder& package) {
        package.add(vuve::guid_text(100) + ".xml", element_text(vuve::guid_text(100), "ROOM"));
        package.add(metadata_fixture::upper(vuve::guid_text(101)) + ".XML", element_text(vuve::guid_text(101), "ROOM"));
        package.add(vuve::guid_text(102) + ".xml.bak", element_text(vuve::guid_text(102), "ROOM"));
        package.add(vuve::guid_text(103) + ".xml", element_text(vuve::guid_text(103), "ROOM", 65'537));
        package.add(vuve::guid_text(104) + ".xml", element_text(vuve::guid_text(104), "ROOM", 65'536));
        package.add(vuve::guid_text(105) + ".xml", element_text(vuve::guid_text(999), "ROOM"));  // id mismatch
        package.add("nested.mdp", mdp::MdpBuilder()
                                      .add(vuve::guid_text(106) + ".xml", element_text(vuve::guid_text(106), "ROOM"))
                                      .build());
        package.add("not-a-guid.xml", element_text(vuve::guid_text(107), "ROOM"));
        // Types that are not rooms, to be sorted into classes: WIND and DOOR give 0, CWAL gives 1,
        // WAL2 and CEIL give 2. ROOF gets no entry at all.
        const std::pair<std::uint64_t, std::string> typed[] = {{110, "WIND"}, {111, "DOOR"}, {112, "CWAL"},
                                                               {113, "WAL2"}, {114, "CEIL"}, {115, "ROOF"}};
        for (const auto& [n, type] : typed) package.add(vuve::guid_text(n) + ".xml", element_text(vuve::guid_text(n), type));
    });

    const auto scan = scan_element_metadata(*opened, 0, NeverCancelled{});
    ASSERT_TRUE(scan) << scan.error().diagnostic_text();
    // Three of the eight candidates remain. The others are passed over without a failure, so one
    // bad document does not spoil the scan.
    EXPECT_EQ(scan->rooms, (std::set<ModelGuid>{guid(100), guid(101), guid(104)}));
    EXPECT_EQ(scan->classes, (std::map<ModelGuid, std::uint8_t>{
                                 {guid(110), 0}, {guid(111), 0}, {guid(112), 1}, {guid(113), 2}, {guid(114), 2}}));

    // Not a model, or past the end: nothing, no failure.
    EXPECT_EQ(scan_element_metadata(*opened, 1, NeverCancelled{}), ElementMetadata{});
    EXPECT_EQ(scan_element_metadata(*opened, 2, NeverCancelled{}), ElementMetadata{});
    // Three questions are answered no and the fourth yes, so the scan has begun when it is
    // stopped. What it had found by then is not returned.
    EXPECT_EQ(message_of(scan_element_metadata(*opened, 0, CountdownProbe(3))), "Element metadata scan canceled");
}

TEST(ModelOccurrence, ElementScanEndsOnTheFilesFailures) {
    const auto opened = scanned([](mdp::MdpBuilder& package) {
        package.add(vuve::guid_text(100) + ".xml", element_text(vuve::guid_text(100), "ROOM"));
    });
    // Both kinds concern the file and not one document, so the scan has to fail; passing over the
    // element would make rooms seem absent.
    for (VuveErrorKind kind : {VuveErrorKind::Io, VuveErrorKind::SourceChanged}) {
        opened.source->fail_reads(vuve_error(kind, "unreadable member"));
        const auto scan = scan_element_metadata(*opened, 0, NeverCancelled{});
        ASSERT_FALSE(scan);
        EXPECT_EQ(scan.error().kind, kind);
    }
    opened.source->fail_reads(std::nullopt);

    // A model without a package, and one whose package index is no member, have nothing to scan
    // or fail.
    vuve::ProjectBuilder builder;
    builder.add_model({.mdp = false});
    builder.add_model({});
    auto bare = metadata_fixture::open_project(builder);
    EXPECT_EQ(scan_element_metadata(*bare, 0, NeverCancelled{}), ElementMetadata{});
    // The lookup claims to have found one member, but its index lies far past the member list. The
    // failure comes when the member is fetched, unlike the model above, whose lookup found none.
    bare.project->opened.entries[1].content.model()->mdp = MemberLookup::one(9'999);
    EXPECT_EQ(message_of(scan_element_metadata(*bare, 1, NeverCancelled{})), "invalid catalog member");
}

// A model whose metadata package cannot be listed (its index over the 8 MiB limit, its index
// damaged, or no package at all): its element reads fail with the container's failure naming the
// package, never with an empty list; the lookup over every model skips it and says so, and the
// scan keeps the failure. The model beside it is read as before.
TEST(ModelOccurrence, APackageWhoseDocumentsCannotBeListed) {
    // Both models hold this element, so the lookup has a readable model to find it in while the
    // other package cannot be listed.
    const std::string element = vuve::guid_text(20);
    // Returns the builder and not the bytes, so that each case can still damage the package before
    // it is built.
    const auto with_element = [element](const std::string& guid) {
        mdp::MdpBuilder package;
        package.model({.id = guid}).element({.id = element});
        return package;
    };
    // 8,388,609 bytes is 8 MiB plus one, the smallest index over the limit. The third package is
    // PNG data, so it is refused by its signature before there is any index to read.
    const struct {
        std::string name;
        std::function<Bytes(const std::string&)> package;
        VuveErrorKind kind;
        std::string message;
    } cases[] = {
        {"index over the limit",
         [&](const std::string& guid) { return with_element(guid).padded_to_index_size(8'388'609).build(); },
         VuveErrorKind::ResourceLimit, "BXPK index resource limit exceeded"},
        {"damaged index",
         [&](const std::string& guid) {
             // Needs a named builder because the entry count is overwritten in place; the index
             // bytes themselves stay as they were.
             mdp::MdpBuilder package = with_element(guid);
             package.members().options.count = 4;  // 216 index bytes cannot hold four entries
             return package.build();
         },
         VuveErrorKind::Malformed, "member count cannot fit in index"},
        {"no package", [](const std::string&) { return vuve::png_bytes(); }, VuveErrorKind::Unsupported,
         "model MDP does not have the expected BXPK signature; payload not validated"},
    };
    const NeverCancelled never;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vuve::ProjectBuilder builder;
        const std::string broken = builder.add_model({.mdp_payload = c.package});
        builder.add_model({.mdp_payload = model_package(std::nullopt, "", {{.id = element}})});
        const auto opened = metadata_fixture::open_project(builder);
        // The path names the package alone, since the reading never gets to a document inside it.
        const VuveError expected{c.kind, c.message, {broken + ".mdp"}, std::nullopt, VuveErrorRole::None};

        const auto listed = project::element_metadata_guids(*opened, 0, never);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error(), expected);
        // Element 20 was put into this package, but that cannot be known without the list. The
        // answer is therefore the container's failure and not that the element is missing.
        const auto read = project::read_element_metadata(*opened, 0, guid(20), never);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), expected);
        const auto scan = scan_element_metadata(*opened, 0, never);
        // The scan succeeds where the two calls above fail: rooms and classes are empty, and the
        // failure is carried in unavailable, so a caller has to look there before taking empty for
        // none.
        ASSERT_TRUE(scan) << scan.error().diagnostic_text();
        EXPECT_EQ(*scan, ElementMetadata{.unavailable = expected});

        // The lookup finds the element in the other model; an element found nowhere else is not
        // "not published" while a package could not be looked into.
        const auto found = metadata::find_element_models(*opened, guid(20), never);
        ASSERT_TRUE(found) << found.error().diagnostic_text();
        // Only occurrence 1 is named. The failure of occurrence 0 is listed beside it, so the
        // caller can see that the search was not complete.
        EXPECT_EQ(found->models, std::vector<std::uint64_t>{1});
        EXPECT_EQ(found->unavailable, std::vector<VuveError>{expected});
        // Element 21 is in neither model. The empty result comes with the unavailable package,
        // which keeps it from being read as proof of absence.
        const auto nowhere = metadata::find_element_models(*opened, guid(21), never);
        ASSERT_TRUE(nowhere) << nowhere.error().diagnostic_text();
        EXPECT_TRUE(nowhere->models.empty());
        EXPECT_EQ(nowhere->unavailable, std::vector<VuveError>{expected});

        const auto other = project::element_metadata_guids(*opened, 1, never);
        ASSERT_TRUE(other) << other.error().diagnostic_text();
        EXPECT_EQ(other->guids.size(), 2u);  // the model's own document and the element's
    }
}

TEST(ModelOccurrence, ElementScanBudget) {
    // 1,024 documents of 64 KiB use up the 64 MiB: the 1,025th is not read.
    const auto opened = scanned(
        [](mdp::MdpBuilder& package) {
            // Both ends are included, which makes 1,025 documents. Each has exactly the 65,536
            // bytes allowed for one document, so only the total can exclude any.
            for (std::uint64_t n = 1'001; n <= 2'025; ++n)
                package.add(vuve::guid_text(n) + ".xml", element_text(vuve::guid_text(n), "ROOM", 65'536));
        },
        false);
    const auto scan = scan_element_metadata(*opened, 0, NeverCancelled{});
    // Using up the budget is no failure: the scan stops adding and returns what it has.
    ASSERT_TRUE(scan) << scan.error().diagnostic_text();
    EXPECT_EQ(scan->rooms.size(), 1'024u);
    // The highest number was added last and is the one left out, so the budget is spent in the
    // order of the package.
    EXPECT_FALSE(scan->rooms.contains(guid(2'025)));
}

}  // namespace
}  // namespace model_occurrence_test
}  // namespace korvel_vuve::model
