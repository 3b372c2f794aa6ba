// vuve-probe as a process, on a generated project with a metadata package, element documents and
// a legacy twin, and on a bare legacy model file.

#include <gtest/gtest.h>

#include <string>

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace vuve_probe_test {
namespace {

using korvel_testkit::built_program;
using korvel_testkit::run_process;
using korvel_testkit::vuve::guid_text;
namespace mdp = korvel_testkit::mdp;

// Starts a new process for each call, so cases share nothing but the files on disk. The arguments
// exclude the program name, and a hung probe is ended by the timeout.
korvel_testkit::ProcessResult probe(const std::vector<std::string>& args) {
    return run_process(built_program("tools/vuve-probe/vuve-probe"), args, {.close_stdin = false, .timeout_seconds = 30});
}

// Entries: 0 a sheet (GUID 1), 1 and 2 the model (GUID 2) as SDA and as its legacy twin.
korvel_testkit::Bytes project() {
    korvel_testkit::vuve::ProjectBuilder builder;
    // northDirection="x" is not a number on purpose: the project-info case expects null plus one
    // warning for it, with the other Place values still read. Altitude and calendar are simply
    // absent, which gives null without a warning.
    builder.index().before_hyper_document =
        R"(<HyperModel>Tower</HyperModel><ProjectInfo><Project>North</Project><Author>A. Author</Author>)"
        R"(<Place coordinates="48.5,2.25" timeZone="60" summerTime="true" city="Paris" northDirection="x"/></ProjectInfo>)";
    builder.members().add("preview.png", korvel_testkit::vuve::png_bytes());
    // The order of adding fixes the row numbers used by the cases: the sheet takes row 0, which is
    // why asking for an element there fails as not a model.
    builder.add_sheet({});
    // The legacy twin gives one model two rows with the same GUID, so models-of expects [1,2] for
    // a single element.
    builder.add_model({
        .legacy = true,
        .legacy_payload = mdp::legacy_store("<vuve_metadata version=\"1\"/>", korvel_testkit::zres::settings_bin()),
        .mdp_payload =
            [](const std::string& id) {
                // Attributes are written as text; the probe is expected to print
                // restricted_navigation "1" as true, but both versions as strings.
                mdp::ModelDocument model{.id = id, .restricted_navigation = "1", .converter_version = "2.3",
                                         .authoring_version = "27"};
                // Each story's third value, such as "3.5", has no counterpart in the printed line;
                // only name and number are expected there.
                model.stories = {{"0", "Ground", "0"}, {"1", "First", "3.5"}};
                // The color attribute is not a known element field, so it must surface under
                // "extra" rather than be dropped.
                mdp::ElementDocument slab{.id = guid_text(0xe01), .name = "Slab", .extra_attributes = " color=\"red\""};
                slab.blocks = {{"Sizes", {{"Height", "3", "m"}}}};
                // Stored twice below, under names meant to differ only in letter case, so looking
                // up 0xe02 is ambiguous while 0xe01 stays readable from the same package.
                const mdp::ElementDocument twice{.id = guid_text(0xe02)};
                return mdp::MdpBuilder()
                    .model(model)
                    .element(slab)
                    .add(guid_text(0xe02) + ".xml", twice.text())
                    .add("00000000-0000-0000-0000-000000000E02.XML", twice.text())
                    .build();
            },
    });
    return builder.build();
}

// Compares whole output lines, so key order counts as well: the expected objects list their keys
// alphabetically, not in the order the probe inserts them.
TEST(VuveProbe, PrintsWhatTheProjectPublishes) {
    korvel_testkit::TempDir dir;
    const std::string file = (dir / "tower.vuve").string();
    korvel_testkit::write_file(file, project());
    // A bare model file without a project around it: its one model is row 0, the ACVersion text
    // becomes authoring_version, and with no settings stored the stories list is empty.
    const std::string legacy = (dir / "legacy.vuve").string();
    korvel_testkit::write_file(legacy, mdp::legacy_store("<vuve_metadata version=\"1\"><ACVersion>9</ACVersion></vuve_metadata>",
                                                          std::nullopt));
    // Used for row 1 and row 2 alike, so the model and its legacy twin must publish the same
    // stories.
    const std::string stories = R"("stories":[{"name":"Ground","number":0},{"name":"First","number":1}])";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"project-info", file},
         R"({"altitude":null,"calendar":null,"city":"Paris","coordinates":[48.5,2.25],"day_minute":null,)"
         R"("north_direction":null,"summer_time":true,"utc_offset":60,"warnings":["Invalid published Place/@northDirection"]})"},
        {{"summary", file}, R"({"author":"A. Author","hypermodel":"Tower","project":"North"})"},
        {{"previews", file},
         R"({"previews":[{"label":"Project preview","member":["preview.png"]},{"label":"Drawing preview","member":[")" +
             guid_text(1) + R"(.png"]},{"label":"3D content preview","member":[")" + guid_text(2) + R"(.png"]}]})"},
        {{"publication", file, "1"},
         R"({"authoring_version":"27","converter_version":"2.3","restricted_navigation":true,)" + stories + "}"},
        {{"stories", file, "2"}, "{" + stories + "}"},
        {{"element", file, "2", guid_text(0xe01)},
         R"({"blocks":[{"entries":[{"key":"Height","unit":"m","value":"3"}],"name":"Sizes"}],)"
         R"("extra":[{"location":"Elem","xml":"color=\"red\""}],"floor_number":0,"id":")" +
             guid_text(0xe01) + R"(","layer":0,"name":"Slab","type":"WAL2"})"},
        {{"models-of", file, guid_text(0xe01)}, R"({"models":[1,2]})"},
        {{"publication", legacy, "0"},
         R"({"authoring_version":"9","converter_version":null,"restricted_navigation":null,"stories":[]})"},
        {{"summary", legacy}, R"({"author":null,"hypermodel":null,"project":null})"},
    };
    for (const auto& c : cases) {
        // Names the command in a failure message; the EXPECT checks let the remaining cases run
        // after one fails.
        SCOPED_TRACE(c.args[0]);
        const auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out, c.line + "\n");
    }
}

// Covers both exit codes: 1 when the content or the file fails, 2 when the arguments are refused.
// An empty out means the case does not pin standard output, not that nothing may be printed.
TEST(VuveProbe, FailuresExitOne) {
    korvel_testkit::TempDir dir;
    const std::string file = (dir / "tower.vuve").string();
    korvel_testkit::write_file(file, project());
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    } cases[] = {
        {{"element", file, "1", guid_text(0xe02)}, 1,
         "content.damaged: Ambiguous: Ambiguous model metadata XML for " + guid_text(0xe02) + "\n"},
        {{"element", file, "0", guid_text(0xe01)}, 1, "content.unsupported: Unsupported: Not a model occurrence\n"},
        {{"models-of", file, guid_text(0xe03)}, 1,
         "content.damaged: Missing: Element " + guid_text(0xe03) + " is not published in a 3D model\n"},
        {{"publication", file, "3"}, 1, "content.damaged: Missing: Missing model occurrence\n"},
        {{"summary", (dir / "missing.vuve").string()}, 1, ""},
        {{"element", file, "1", "not-a-guid"}, 2, ""},
        {{"stories", file}, 2, ""},
        {{"colours", file}, 2, ""},
    };
    for (const auto& c : cases) {
        // The exit code tells the element case with a malformed GUID from the two that fail on
        // content.
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.exit_code));
        const auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
        // Usage errors go to standard error, unlike failures, which are printed on standard
        // output.
        if (c.exit_code == 2) {
            EXPECT_TRUE(r.err.starts_with("usage: vuve-probe")) << r.err;
        }
        // Only the prefix is checked for the file that does not exist, leaving the rest of the
        // message free. Reading args[1] requires each case to name a file.
        if (c.args[1].ends_with("missing.vuve")) {
            EXPECT_TRUE(r.out.starts_with("source.unavailable: ")) << r.out;
        }
    }
}

}  // namespace
}  // namespace vuve_probe_test
