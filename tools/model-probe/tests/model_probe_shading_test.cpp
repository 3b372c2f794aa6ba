// model-probe show's sun and edge-smoothing options under the virtual X server: bad values are
// usage errors that say what the option wants; the presented line carries the renderer's
// "shading" record, whose edge smoothing follows --edge; a sun below the horizon leaves the box
// darker than one high in the sky. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "show_run.hpp"

namespace model_probe_shading_test {
namespace {

namespace fs = std::filesystem;
namespace sda = korvel_testkit::sda;
using korvel_testkit::ProcessResult;
using korvel_testkit::VirtualDisplay;

using model_probe_show_run::show;

TEST(ModelProbeShading, BadSunsAndEdgeSmoothingsSayWhatTheyWant) {
    // The file is missing on purpose. A missing file on its own gives exit code 1, so the 2
    // expected below shows that the option was refused before the file was looked for. No display
    // is needed either.
    const std::string file = "/no/such/folder/model.vuve";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Both texts end in a space, so each case appends the value exactly as typed, in quotes. 91
    // lies just past the altitude limit, and "nan" is there because number parsers commonly accept
    // it while it compares false with both limits.
    const std::string sun = "model-probe: --sun wants AZ,ALT in degrees, the altitude from -90 to 90, not ";
    const std::string edge = "model-probe: --edge wants automatic, off, sample2, sample4, sample8, smaa or taa, not ";
    const Case cases[] = {
        {{"--sun", "120"}, sun + "\"120\""},
        {{"--sun", "south,30"}, sun + "\"south,30\""},
        {{"--sun", "120,91"}, sun + "\"120,91\""},
        {{"--sun", "nan,30"}, sun + "\"nan,30\""},
        {{"--sun", "120,30,5"}, sun + "\"120,30,5\""},
        {{"--edge", "msaa"}, edge + "\"msaa\""},
        {{"--edge", "OFF"}, edge + "\"OFF\""},
        {{"--edge", ""}, edge + "\"\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{file, "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = show(args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(c.args) << r.out;
        // rfind from position 0 matches only at the very start, so the message has to come first
        // in the error output. The added newline checks that nothing follows the quoted value; the
        // usage text is looked for anywhere.
        EXPECT_EQ(r.err.rfind(c.message + "\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("[--sun AZ,ALT]"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[--edge automatic|off|sample2|sample4|sample8|smaa|taa]"), std::string::npos) << r.err;
    }
    // A value left out is a usage error like any other.
    for (const char* option : {"--sun", "--edge"}) EXPECT_EQ(show({file, "0", option}).exit_code, 2) << option;
}

fs::path output_folder(const std::string& name) { return model_probe_show_run::output_folder("model-probe-shading", name); }

// A grey box standing on the origin, as a generated project.
fs::path box_project(const fs::path& dir) {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    sda::MaterialSpec grey{.id = sda::id(5)};
    // The first three values are red, green and blue. Equal ones keep the box neutral, so its
    // brightness alone tells how it is lit.
    grey.values[0] = grey.values[1] = grey.values[2] = 0.7f;
    b.materials.push_back(grey);
    sda::MeshSpec mesh = b.add_geometry(0, sda::closed_box({-1, -1, 0}, {1, 1, 2}));
    // Six faces of two triangles make 12, so this one range gives the whole box the grey material.
    // Its id must be the one the material was added with.
    mesh.ranges = {{.material = sda::id(5), .triangle_count = 12}};
    b.objects.push_back({.id = sda::id(10), .meshes = {mesh}, .instances = {{.id = sda::id(20)}}});
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Box", .sda_payload = b.build()});
    const fs::path file = dir / "box.vuve";
    korvel_testkit::write_file(file, project.build());
    return file;
}

using model_probe_show_run::json_line;

// The value comes back as JSON text, so a string keeps its quotes ("\"off\"") and an array reads
// "[160,100]". A missing record, a record that is no object and a missing key all give an empty
// text, which fails the caller's comparison instead of following a null pointer.
std::string member(const korvel_base::json::Value& line, std::string_view record, std::string_view key) {
    const auto* r = line.get(record);
    const auto* v = r && r->if_object() ? r->if_object()->find(key) : nullptr;
    return v ? korvel_base::json::to_text(*v) : "";
}

TEST(ModelProbeShading, ThePresentedLineCarriesTheShadingRecordOfTheChosenEdgeSmoothing) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const fs::path dir = output_folder("edge");
    const fs::path file = box_project(dir);
    struct Case {
        std::vector<std::string> args;
        std::string antialiasing;
    };
    const Case cases[] = {
        {{"--edge", "off"}, "\"off\""},
        {{"--edge", "smaa"}, "\"smaa\""},
        {{"--edge", "sample4"}, "\"msaa-4x\""},  // the software rasteriser offers 4 samples
        {{"--edge", "automatic", "--enhanced", "off"}, "\"msaa-4x\""},  // automatic: the window's 4 samples
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{file.string(), "0", "--size", "160x100", "--background", "gray"};
        // The case's options follow the shared ones, and their number matters below.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = show(args);
        ASSERT_EQ(r.exit_code, 0) << testing::PrintToString(c.args) << r.out << r.err;
        const auto line = json_line(r.out);
        ASSERT_TRUE(line) << r.out;
        ASSERT_TRUE(line->get("shading") && line->get("shading")->if_object()) << r.out;
        EXPECT_EQ(member(*line, "shading", "antialiasing"), c.antialiasing) << testing::PrintToString(c.args);
        EXPECT_EQ(member(*line, "shading", "render_size"), "[160,100]");
        // Only the automatic case passes more than two arguments, so the count stands for
        // "automatic was chosen" and expects false there. A new case that names an edge smoothing
        // and adds another option would break this rule.
        EXPECT_EQ(member(*line, "shading", "requested"), c.args.size() > 2 ? "false" : "true");
    }
}

// The mean of the picture's pixels that differ from the gray background.
std::optional<double> box_brightness(const fs::path& png) {
    const auto picture = korvel_testkit::png::read_rgba(png);
    if (!picture) return std::nullopt;
    // The top left pixel stands for the background, so the box must not reach that corner. The
    // match below is exact, which needs one flat colour: the caller turns enhanced shading off,
    // whose dither can move a flat colour by a step.
    const auto corner = std::array{picture->rgba[0], picture->rgba[1], picture->rgba[2]};
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
        if (picture->rgba[i] == corner[0] && picture->rgba[i + 1] == corner[1] && picture->rgba[i + 2] == corner[2]) continue;
        // The three channels are added, not averaged, so the result runs from 0 to 765: a pixel of
        // 100, 110, 120 adds 330.
        sum += picture->rgba[i] + picture->rgba[i + 1] + picture->rgba[i + 2];
        ++count;
    }
    // Too few differing pixels means no box worth measuring. This also keeps the division below
    // away from zero.
    if (count < 100) return std::nullopt;
    return sum / double(count);
}

TEST(ModelProbeShading, TheSunIsPlacedWhereTheOptionSays) {
    if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << "no virtual X server: " << VirtualDisplay::shared().why();
    const fs::path dir = output_folder("sun");
    const fs::path file = box_project(dir);
    auto brightness = [&](const char* sun) -> std::optional<double> {
        // The option's text doubles as the folder name, so the two runs keep separate pictures.
        const fs::path out = dir / sun;
        const auto r = show({file.string(), "0", "--size", "160x100", "--background", "gray", "--enhanced", "off",
                             "--shadows", "off", "--sun", sun, "--screenshot", out.string()});
        // ASSERT_EQ cannot be used in a lambda that returns a value, so a failed run is recorded
        // here and goes on to the picture.
        EXPECT_EQ(r.exit_code, 0) << sun << r.out << r.err;
        return box_brightness(out / "model.png");
    };
    // Both suns share the azimuth 240, so only the altitude differs between the pictures.
    const auto high = brightness("240,60");
    const auto down = brightness("240,-20");
    ASSERT_TRUE(high && down);
    // On the summed scale, 30 is about 10 steps in each channel.
    EXPECT_GT(*high, *down + 30) << "the sun lights the box only above the horizon";
}

}  // namespace
}  // namespace model_probe_shading_test
