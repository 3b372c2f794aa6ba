// Named resources of the legacy model chosen by the catalog, Metadata.xml and Settings.bin: over a
// scripted resource set and over real stores (a legacy twin in a package, a bare legacy file).

#include "korvel_vuve/metadata/legacy.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "korvel_testkit/zres_writer.hpp"
#include "metadata_fixture.hpp"

namespace korvel_vuve::metadata {
namespace metadata_legacy_test {
namespace {

using korvel_testkit::ascii;
using metadata_fixture::message_of;
using model::legacy::NamedResources;
namespace mdp = korvel_testkit::mdp;
namespace zres = korvel_testkit::zres;

// Entries: 0 the model's SDA form, 1 its legacy twin (a store of Metadata.xml and Settings.bin),
// 2 a sheet.
metadata_fixture::Opened twin(korvel_testkit::Bytes store) {
    korvel_testkit::vuve::ProjectBuilder builder;
    // The model is added before the sheet because the tests address entries by number. Its two
    // forms take entries 0 and 1, so adding the sheet first would shift them.
    builder.add_model({.sda = true, .legacy = true, .legacy_payload = std::move(store)});
    builder.add_sheet({});
    return metadata_fixture::open_project(builder);
}

// A resource reader that answers with `answer` and notes what it was asked.
struct Scripted {
    std::expected<NamedResources, model::legacy::ResourceFailure> answer;
    std::vector<std::string> names;
    korvel_zres::Budgets budgets;
    // The returned callable holds a pointer to this object, so the Scripted must outlive the read.
    // Each call overwrites names and budgets, so the checks see the most recent request and have
    // to follow it directly.
    LegacyResourceReader reader() {
        return [this](const source::ByteSource&, const BxpkMember&, std::span<const std::string> asked, const CancelProbe&,
                      korvel_zres::Budgets given) {
            // Copied because the span refers to the caller's strings, which may be gone by the
            // time the test looks at them.
            names.assign(asked.begin(), asked.end());
            budgets = given;
            return answer;
        };
    }
};

NamedResources resources(std::vector<std::pair<std::string, korvel_testkit::Bytes>> found) {
    NamedResources out;
    for (auto& [name, bytes] : found) {
        // The index is taken before the matching inventory entry is pushed, so the first resource
        // gets 0 and points at its own name. With the two pushes swapped it would get 1, which
        // lies past the end of a one-entry inventory.
        out.resources.push_back({std::move(bytes), out.inventory.size()});
        out.inventory.push_back({.name = name});
    }
    return out;
}

TEST(LegacyMetadata, ScriptedResourceSets) {
    const auto opened = twin(mdp::legacy_store("<vuve_metadata version=\"1\"/>", zres::settings_bin()));
    const NeverCancelled never;
    // The path of the package member that holds the legacy store. Errors that concern the store
    // must name this member.
    const std::vector<std::string> legacy_path = opened->opened.members[opened->opened.entries[1].content.model()->legacy.indexes[0]].path;

    // An empty but successful answer is not a store failure, so the readers themselves have to
    // notice that the resource is missing, each with its own message.
    Scripted empty{resources({})};
    EXPECT_EQ(message_of(read_legacy_metadata(*opened, 1, empty.reader())), "Missing legacy metadata resource");
    EXPECT_EQ(empty.names, std::vector<std::string>{"Metadata.xml"});
    // Each read sets its own limits: 8'388'608 (8 * 1024 * 1024) twice for the metadata, 1'024 and
    // 200 for the settings. Asking for one resource at a time keeps the small limits from applying
    // to the metadata.
    EXPECT_EQ(empty.budgets, (korvel_zres::Budgets{8'388'608, 8'388'608}));
    EXPECT_EQ(message_of(read_legacy_settings(*opened, 1, never, empty.reader())), "Missing legacy Settings.bin");
    EXPECT_EQ(empty.names, std::vector<std::string>{"Settings.bin"});
    EXPECT_EQ(empty.budgets, (korvel_zres::Budgets{1'024, 200}));

    Scripted outside{resources({{"Metadata.xml", ascii("<x/>")}})};
    // The inventory has one entry, so index 5 names nothing. It must be refused before the name is
    // looked up, or the lookup would run past the end.
    outside.answer->resources[0].index = 5;
    EXPECT_EQ(message_of(read_legacy_metadata(*opened, 1, outside.reader())), "Invalid legacy metadata resource");

    // The reader asks for "Metadata.xml" and accepts an answer spelled in another case. The
    // reported path keeps the spelling of the inventory, not that of the request.
    Scripted found{resources({{"METADATA.XML", ascii("<x/>")}})};
    const auto metadata = read_legacy_metadata(*opened, 1, found.reader());
    ASSERT_TRUE(metadata) << metadata.error().diagnostic_text();
    EXPECT_EQ(metadata->path, (std::vector<std::string>{"standalone.vuve", "METADATA.XML"}));

    // A failure of the store keeps its kind when it is converted to a project error, and gains the
    // path of the legacy member.
    Scripted store_failure{std::unexpected(korvel_zres::Error{korvel_zres::ErrorKind::ResourceLimit, "too big"})};
    const auto limited = read_legacy_metadata(*opened, 1, store_failure.reader());
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, VuveErrorKind::ResourceLimit);
    EXPECT_EQ(limited.error().path, legacy_path);

    // An error that is already a project error is handed on as it is: same message, and no path
    // added.
    Scripted own_failure{std::unexpected(vuve_error(VuveErrorKind::ResourceLimit, "ZRES resource request count exceeded"))};
    const auto refused = read_legacy_metadata(*opened, 1, own_failure.reader());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "ZRES resource request count exceeded");
    EXPECT_TRUE(refused.error().path.empty());

    // The third of the eight values is infinite. The layout itself is acceptable, so the failure
    // comes from the check of the values, and it still names the legacy member.
    Scripted nonfinite{resources({{"Settings.bin", zres::settings_bin({.values = {1, 2, std::numeric_limits<float>::infinity(), 4, 5, 6, 7, 8}})}})};
    const auto malformed = read_legacy_settings(*opened, 1, never, nonfinite.reader());
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().kind, VuveErrorKind::Malformed);
    EXPECT_EQ(malformed.error().message, "nonfinite legacy setting");
    EXPECT_EQ(malformed.error().path, legacy_path);
}

TEST(LegacyMetadata, TheCatalogsChoiceDecides) {
    // 150 bytes lie within the 200-byte limit, so the store delivers the resource and the layout
    // check is what refuses it: a length must be 104 or 200.
    const auto opened = twin(mdp::legacy_store("<vuve_metadata version=\"1\"/>", zres::settings_bin({.length = 150})));
    const NeverCancelled never;
    // Entry 0 is the SDA form of the very model whose legacy twin could be read. The readers do
    // not switch to the twin; the caller must select entry 1.
    const std::string sda_choice = "SDA choice selected; select the legacy catalog entry to read legacy resources";
    EXPECT_EQ(message_of(read_legacy_metadata(*opened, 0)), sda_choice);
    EXPECT_EQ(message_of(read_legacy_settings(*opened, 0, never)), sda_choice);
    // Entry 2 is the sheet and entry 3 is one past the last, so a wrong type and a wrong number
    // give different messages.
    EXPECT_EQ(message_of(read_legacy_settings(*opened, 2, never)), "publishing entry is not a 3D model");
    EXPECT_EQ(message_of(read_legacy_settings(*opened, 3, never)), "publishing occurrence does not exist");

    const auto short_settings = read_legacy_settings(*opened, 1, never);
    ASSERT_FALSE(short_settings);
    EXPECT_EQ(short_settings.error().kind, VuveErrorKind::Unsupported);
    EXPECT_EQ(short_settings.error().message, "need 104/200-byte legacy Settings.bin layout");
    EXPECT_EQ(short_settings.error().path, opened->opened.members[opened->opened.entries[1].content.model()->legacy.indexes[0]].path);

    // The probe says yes from the first time it is asked, so the read ends as Cancelled before the
    // bad length can be reported.
    const CallbackProbe cancelled([] { return true; });
    const auto canceled = read_legacy_settings(*opened, 1, cancelled);
    ASSERT_FALSE(canceled);
    EXPECT_EQ(canceled.error().kind, VuveErrorKind::Cancelled);
    EXPECT_EQ(canceled.error().message, "Model loading canceled");
}

TEST(LegacyMetadata, RealStores) {
    // No scripted reader is passed in this test, so the default one opens the store that the
    // builder wrote into the package.
    const auto opened = twin(mdp::legacy_store("<vuve_metadata version=\"1\"/>", zres::settings_bin({.background = 4})));
    const NeverCancelled never;
    const auto settings = read_legacy_settings(*opened, 1, never);
    ASSERT_TRUE(settings) << settings.error().diagnostic_text();
    EXPECT_EQ(settings->background_code(), 4u);
    const auto metadata = read_legacy_metadata(*opened, 1);
    ASSERT_TRUE(metadata) << metadata.error().diagnostic_text();
    EXPECT_EQ(korvel_base::bytes::as_text(metadata->bytes), "<vuve_metadata version=\"1\"/>");

    // The file is itself the store, so its model is entry 0 and the error path is just the file
    // name. Both resources are left out. Here the store reports the missing name, hence a message
    // different from that for an empty scripted set.
    const auto bare = metadata_fixture::open_bytes(mdp::legacy_store(std::nullopt, std::nullopt));
    const auto missing = read_legacy_settings(*bare, 0, never);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, VuveErrorKind::Missing);
    EXPECT_EQ(missing.error().message, "missing ZRES resource Settings.bin");
    EXPECT_EQ(missing.error().path, std::vector<std::string>{"standalone.vuve"});

    // Set last because it affects later reads of this source. The store has no Metadata.xml
    // either, yet the change is what gets reported: a changed source outranks what was found in
    // it.
    bare.source->set_changed(true);
    EXPECT_EQ(read_legacy_metadata(*bare, 0).error().kind, VuveErrorKind::SourceChanged);
}

}  // namespace
}  // namespace metadata_legacy_test
}  // namespace korvel_vuve::metadata
