// The source's answers about a VUVe project and its models, each read between two checks of the
// file, with reader failures converted; and the file's fingerprint under its reservation.

#include <gtest/gtest.h>

#include "korvel_base/blake3.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace lib_metadata_test {
namespace {

using korvel_content::ContentErrorKind;
using korvel_content::lib::Source;
using korvel_testkit::vuve::guid_text;
namespace mdp = korvel_testkit::mdp;

// Keeps hold of the byte source next to the opened Source, so a test can mark the file as changed
// after it was opened.
struct Project {
    std::shared_ptr<korvel_testkit::MemorySource> bytes;
    Source source;
};

// Entries: 0 a sheet, 1 a model whose package holds its document and element 0xe01.
Project project() {
    korvel_testkit::vuve::ProjectBuilder builder;
    // The northDirection of 400 is there to provoke a warning, while the city and time zone beside
    // it stay readable.
    builder.index().before_hyper_document =
        R"(<HyperModel>Tower</HyperModel><ProjectInfo><Project>North</Project><Place city="Oslo" timeZone="60" northDirection="400"/></ProjectInfo>)";
    builder.add_sheet({});
    // The builder passes in the model's id, and the package's own document has to carry it. The
    // tests below rely on that id being GUID 2. The last document added is stored under 0xe02 but
    // names 0xe03 inside, to provoke the mismatch failure.
    builder.add_model({.mdp_payload = [](const std::string& id) {
        mdp::ModelDocument model{.id = id, .authoring_version = "27"};
        model.stories = {{"3", "Third", "9.5"}};
        return mdp::MdpBuilder()
            .model(model)
            .element({.id = guid_text(0xe01), .name = "Slab"})
            .add(guid_text(0xe02) + ".xml", mdp::ElementDocument{.id = guid_text(0xe03)}.text())
            .build();
    }});
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(builder.build());
    auto opened = Source::open(bytes, 1 << 20);
    // Throws instead of asserting, because GoogleTest's ASSERT macros work only in functions that
    // return void.
    if (!opened) throw std::runtime_error(opened.error().display_text());
    return {bytes, std::move(*opened)};
}

// Parses the same text the builder writes, so the small numbers used in the tests and the names in
// the package stay in step.
korvel_vuve::Guid guid(std::uint64_t n) { return *korvel_vuve::Guid::parse(guid_text(n)); }

TEST(ContentSourceMetadata, VuveAnswers) {
    const Project p = project();
    const auto info = p.source.project_info();
    ASSERT_TRUE(info) << info.error().display_text();
    EXPECT_EQ(info->city, "Oslo");
    EXPECT_EQ(info->utc_offset, 60);
    // A bad attribute does not fail the whole answer: it is reported as a warning, and the other
    // fields are still filled in.
    EXPECT_EQ(info->warnings, std::vector<std::string>{"Invalid published Place/@northDirection"});
    const auto summary = p.source.project_summary();
    // Two layers: the call must succeed, and it must also have found a summary. For a PDF only the
    // first holds.
    ASSERT_TRUE(summary && *summary);
    EXPECT_EQ((*summary)->hypermodel, "Tower");
    EXPECT_EQ((*summary)->project, "North");

    EXPECT_EQ(p.source.publication_entries(1)->authoring_version, "27");
    const auto own = p.source.model_metadata_xml(1);
    ASSERT_TRUE(own) << own.error().display_text();
    EXPECT_EQ(own->path.back(), guid_text(2) + ".xml");
    EXPECT_EQ(p.source.element_metadata(1, guid(0xe01))->name, "Slab");
    const auto guids = p.source.element_guids(1);
    ASSERT_TRUE(guids);
    // The scan goes by file name. The mismatched document is therefore listed as 0xe02, the name
    // it is stored under, and 0xe03 does not appear; asking for its metadata is what fails.
    EXPECT_EQ(guids->guids, (std::vector<korvel_vuve::Guid>{guid(2), guid(0xe01), guid(0xe02)}));
    // Every element whose document the package publishes has its flag on.
    EXPECT_EQ(korvel_content::lib::element_flags(p.source, 1),
              (std::map<korvel_vuve::Guid, bool>{{guid(2), true}, {guid(0xe01), true}, {guid(0xe02), true}}));
    // Story number 3 is looked up in the model's own stories and answers with the last of its
    // three values, "9.5", as a number.
    EXPECT_EQ(p.source.drawing_story(1, 3), 9.5);
    EXPECT_EQ(p.source.stored_preview(0), korvel_testkit::vuve::png_bytes());
}

TEST(ContentSourceMetadata, FailuresArriveConverted) {
    const Project p = project();
    // The calls run while the table is being built, so they must come before the file is marked as
    // changed. Each one has to fail, since error() may not be used on a result that holds a value.
    const struct {
        std::string_view name;
        korvel_content::ContentError error;
        korvel_content::ContentError expected;
    } cases[] = {
        {"a mismatched element document", p.source.element_metadata(1, guid(0xe02)).error(),
         {ContentErrorKind::Malformed,
          guid_text(2) + ".mdp/" + guid_text(0xe02) + ".xml: Element filename/root GUID mismatch"}},
        {"a sheet asked for its model document", p.source.model_metadata_xml(0).error(),
         {ContentErrorKind::Unsupported, "Not a model occurrence"}},
        {"a missing story", p.source.drawing_story(1, 4).error(),
         {ContentErrorKind::Unsupported, "Missing drawing story number"}},
        {"a cancelled read", p.source.model_metadata_xml(1, [] { return true; }).error(),
         {ContentErrorKind::Cancelled, "content preparation canceled"}},
        {"a cancelled scan", p.source.element_guids(1, [] { return true; }).error(),
         {ContentErrorKind::Cancelled, "Element metadata scan canceled"}},
        {"a sheet asked for its element flags", korvel_content::lib::element_flags(p.source, 0).error(),
         {ContentErrorKind::Unsupported, "Not a model occurrence"}},
        {"cancelled element flags", korvel_content::lib::element_flags(p.source, 1, [] { return true; }).error(),
         {ContentErrorKind::Cancelled, "Element metadata scan canceled"}},
        {"an entry beyond the catalog", p.source.stored_preview(5).error(),
         {ContentErrorKind::Missing, "publishing occurrence does not exist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error, c.expected);
    }
    // From here on the same calls that succeed on an unchanged file must report SourceChanged,
    // even for an element that exists.
    p.bytes->set_changed(true);
    EXPECT_EQ(p.source.project_info().error().kind, ContentErrorKind::SourceChanged);
    EXPECT_EQ(p.source.element_metadata(1, guid(0xe01)).error().kind, ContentErrorKind::SourceChanged);
}

TEST(ContentSourceMetadata, FingerprintOfTheWholeFile) {
    const Project p = project();
    std::vector<std::uint64_t> heard;
    // The first argument is an empty cancel callback, so nothing stops the run; the second hears
    // the bytes done and the total.
    const auto digest = p.source.fingerprint({}, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, p.bytes->bytes().size());
        heard.push_back(done);
    });
    ASSERT_TRUE(digest) << digest.error().display_text();
    EXPECT_EQ(*digest, korvel_base::blake3::Hasher().update(p.bytes->bytes()).finalize());
    ASSERT_FALSE(heard.empty());
    // The last report must reach the full size, or a progress display would stop short of the end.
    EXPECT_EQ(heard.back(), p.bytes->bytes().size());
    const auto ledger = p.source.budget().ledger().snapshot(false);
    ASSERT_TRUE(ledger);
    // Nothing is held any more once the digest has been returned, so the reservation lasts no
    // longer than the call.
    EXPECT_EQ(ledger->host_used, 0u);
    // The peak shows that the reservation was really taken. As it matches exactly, neither opening
    // the project nor hashing it had more than that on the ledger at one time.
    EXPECT_EQ(ledger->peak_host, korvel_content::lib::limits::fingerprint_reservation);

    // Done before the file is marked as changed, so the two failures cannot be mixed up.
    EXPECT_EQ(p.source.fingerprint([] { return true; }).error().kind, ContentErrorKind::Cancelled);
    p.bytes->set_changed(true);
    EXPECT_EQ(p.source.fingerprint().error().kind, ContentErrorKind::SourceChanged);
}

// A PDF document answers with empty records, refusals and its own fingerprint.
TEST(ContentSourceMetadata, PdfAnswers) {
    using korvel_content::pdf::HelperCommand;
    // Starts the PDF helper with the fake engine as its argument, so the test depends on the short
    // page script below and not on a real rendering engine.
    const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
    auto bytes = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::ascii("%PDF-\npage 612 792\n"));
    auto opened = Source::open(bytes, 1000, engine);
    ASSERT_TRUE(opened) << opened.error().display_text();
    const Source& pdf = *opened;
    EXPECT_EQ(pdf.project_info(), korvel_vuve::metadata::ProjectLocation{});
    const auto summary = pdf.project_summary();
    ASSERT_TRUE(summary);
    // The call succeeds but holds no summary, unlike the VUVe project above. Having none is a
    // normal answer for a PDF, not a failure.
    EXPECT_FALSE(*summary);
    EXPECT_EQ(pdf.publication_entries(0), korvel_vuve::metadata::Publication{});
    EXPECT_EQ(pdf.element_guids(0), korvel_vuve::project::ElementGuids{});
    // One error shared by the four questions that make sense only for a model. General questions,
    // such as the location or the element list, get default-constructed records instead.
    const korvel_content::ContentError not_vuve{ContentErrorKind::Unsupported, "PDF files have no VUVe publishing content"};
    EXPECT_EQ(pdf.model_metadata_xml(0).error(), not_vuve);
    EXPECT_EQ(pdf.element_metadata(0, guid(1)).error(), not_vuve);
    EXPECT_EQ(pdf.drawing_story(0, 1).error(), not_vuve);
    EXPECT_EQ(korvel_content::lib::element_flags(pdf, 0).error(), not_vuve);
    // Missing instead of Unsupported, the same kind a VUVe source gives for an entry beyond its
    // catalog.
    EXPECT_EQ(pdf.stored_preview(0).error(),
              (korvel_content::ContentError{ContentErrorKind::Missing, "PDF pages have no stored preview"}));
    // The fingerprint does not depend on the format: it is the BLAKE3 digest of the whole file
    // here too, and it works without callbacks.
    EXPECT_EQ(pdf.fingerprint(), korvel_base::blake3::Hasher().update(bytes->bytes()).finalize());
}

}  // namespace
}  // namespace lib_metadata_test
