// A model descriptor's environment (background and sun, with notes), bounding box and home camera.

#include "korvel_vuve/metadata/model_descriptor.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_testkit/mdp_writer.hpp"

namespace korvel_vuve::metadata {
namespace metadata_model_descriptor_test {
namespace {

using korvel_testkit::mdp::home_view;

// Adds the PublisherItem root the readers insist on; another root is an error, as the "root"
// checks further down show.
std::string descriptor(std::string_view content) { return "<PublisherItem>" + std::string(content) + "</PublisherItem>"; }

// The reader's notes are compared character by character, so a change of wording there has to be
// repeated in these constants.
constexpr std::string_view gray_note = "Published gray mode uses viewer 0.5 sRGB intensity; exact reference intensity unvalidated";
constexpr std::string_view sky_note =
    "Published sky/gradient uses an original viewer approximation; source procedural parameters/assets unsupported";
// A valid sun for the background cases. Without it each of them would also get a note about the
// missing HomeView, and the expected notes would no longer be the background's alone.
constexpr std::string_view home = R"(<HomeView sunAzimuth="10" sunAltitude="20"/>)";

TEST(PublishedEnvironment, Background) {
    // Blanks around the number are dropped, but the rest must match exactly: "02" is not 2. An
    // unsupported value is quoted in the note up to 64 characters, so 100 letters come back as 64.
    // Two elements are ambiguous even when both say 1.
    const struct {
        std::string_view name;
        std::string content;
        std::optional<PublishedBackground> background;
        std::string note;
    } cases[] = {
        {"gray with blanks", "<Background> 2 </Background>", PublishedBackground::Gray, std::string(gray_note)},
        {"gradient", "<Background>0</Background>", PublishedBackground::Gradient, std::string(sky_note)},
        {"black", "<Background>1</Background>", PublishedBackground::Black, ""},
        {"white", "<Background>3</Background>", PublishedBackground::White, ""},
        {"sky", "<Background>4</Background>", PublishedBackground::Sky, std::string(sky_note)},
        {"five", "<Background>5</Background>", std::nullopt, "Unsupported published Background value 5"},
        {"02", "<Background>02</Background>", std::nullopt, "Unsupported published Background value 02"},
        {"a word", "<Background>gray</Background>", std::nullopt, "Unsupported published Background value gray"},
        {"empty", "<Background/>", std::nullopt, "Unsupported published Background value "},
        {"100 characters", "<Background>" + std::string(100, 'b') + "</Background>", std::nullopt,
         "Unsupported published Background value " + std::string(64, 'b')},
        {"two", "<Background>1</Background><Background>1</Background>", std::nullopt, "Ambiguous published Background"},
        {"none", "", std::nullopt, "Missing published Background"},
    };
    for (const auto& c : cases) {
        // The trace names the case in a failure. That matters because the ASSERT below leaves the
        // whole test, so later cases do not run.
        SCOPED_TRACE(c.name);
        const auto read = read_background_sun(descriptor(c.content + std::string(home)));
        // A bad background does not fail the read. It leaves the value empty and adds a note, so
        // callers must look at both.
        ASSERT_TRUE(read) << read.error().diagnostic_text();
        EXPECT_EQ(read->background, c.background);
        EXPECT_EQ(read->notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        // Background and sun are independent: even the cases with an unusable background still
        // deliver the angles 10 and 20.
        EXPECT_EQ(read->sun_angles, (SunAngles{10, 20}));
    }
}

TEST(PublishedEnvironment, HomeSun) {
    // The azimuth runs from 0 to 360, and 360 itself becomes 0; 360.5 and -1 are refused, not
    // wrapped. The altitude runs from -90 to 90 with both ends allowed. A missing angle and an
    // invalid one get different notes, and in both cases neither angle is returned.
    const struct {
        std::string_view attributes;
        std::optional<SunAngles> angles;
        // The notes come in a fixed order: date flag, moment, summer time. The last case writes
        // its attributes in the reverse order to show this. Bad flags do not cost the angles,
        // which stay 1 and 2.
        std::vector<std::string> notes;
    } cases[] = {
        {R"(sunAzimuth="360" sunAltitude="45")", SunAngles{0, 45}, {}},
        {R"(sunAzimuth="-0" sunAltitude="-90")", SunAngles{0, -90}, {}},
        {R"(sunAzimuth="359.5" sunAltitude="90")", SunAngles{359.5, 90}, {}},
        {R"(sunAzimuth="360.5" sunAltitude="45")", std::nullopt, {"Invalid published Home sun angles"}},
        {R"(sunAzimuth="-1" sunAltitude="45")", std::nullopt, {"Invalid published Home sun angles"}},
        {R"(sunAzimuth="1" sunAltitude="90.01")", std::nullopt, {"Invalid published Home sun angles"}},
        {R"(sunAzimuth="nan" sunAltitude="1")", std::nullopt, {"Invalid published Home sun angles"}},
        {R"(sunAltitude="45")", std::nullopt, {"Missing published Home sun angles"}},
        {R"(sunAzimuth="1" sunAltitude="2" sunGivenByDate="1" sunDateTime="2024-06-21T12:00:00" sunSummerTime="0")",
         SunAngles{1, 2},
         {"Date-driven sun recomputation unsupported (M3b); using published static angles when valid"}},
        {R"(sunAzimuth="1" sunAltitude="2" sunSummerTime="yes" sunDateTime="noon" sunGivenByDate="yes")", SunAngles{1, 2},
         {"Invalid sunGivenByDate flag", "Invalid or unsupported sunDateTime; need YYYY-MM-DDTHH:MM:SS",
          "Invalid sunSummerTime flag"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Background 1 is a value that adds no note, so the notes compared here stem from the
        // HomeView alone.
        const auto read = read_background_sun(
            descriptor("<Background>1</Background><HomeView " + std::string(c.attributes) + "/>"));
        ASSERT_TRUE(read) << read.error().diagnostic_text();
        EXPECT_EQ(read->sun_angles, c.angles);
        EXPECT_EQ(read->notes, c.notes);
    }
    // Repeats the date-driven case of the table to check the parsed fields, which the table leaves
    // out.
    const auto dated = read_background_sun(descriptor(
        R"(<Background>1</Background><HomeView sunAzimuth="1" sunAltitude="2" sunGivenByDate="1" sunDateTime="2024-06-21T12:00:00" sunSummerTime="0"/>)"));
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->sun_given_by_date, true);
    // False must come from the text "0"; an attribute that was not read would leave the optional
    // empty, and that does not equal false.
    EXPECT_EQ(dated->summer_time, false);
    EXPECT_EQ(dated->sun_moment, (CalendarDateTime{2024, 6, 21, 12, 0, 0}));
}

TEST(PublishedEnvironment, NotesForTheRestAndFailures) {
    // The notes for background and home view come first, then the environment elements in document
    // order. The prefixed e:Environment is recognised by its local name, and the Sky inside it
    // gets a note of its own.
    const auto read = read_background_sun(descriptor(
        R"(<Background>3</Background><Background>4</Background><Options><SunSettings/><e:Environment xmlns:e="urn:e"><Sky/></e:Environment></Options>)"));
    ASSERT_TRUE(read) << read.error().diagnostic_text();
    EXPECT_EQ(read->notes, (std::vector<std::string>{"Ambiguous published Background", "Missing published HomeView",
                                                     "Unsupported environment metadata SunSettings",
                                                     "Unsupported environment metadata Environment",
                                                     "Unsupported environment metadata Sky"}));
    // Only a document that can't be used as a whole fails: one with another root here, one that is
    // not well-formed below.
    const auto other = read_background_sun("<Metadata/>");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "Unsupported environment XML root");
    EXPECT_FALSE(read_background_sun("<PublisherItem>"));
}

TEST(ModelBoundingBox, Values) {
    // Values are checked from left to right, so "0;0;x;10;20;3;4" complains about the x and not
    // about the seventh value. A trailing semicolon already counts as a seventh. White space
    // around values is allowed. A box of zero size is accepted, while a minimum above its maximum
    // is inverted.
    const struct {
        std::string content;
        std::string result;
    } cases[] = {
        {"<ModelBoundingBox>0;0;0;10;20;3</ModelBoundingBox>", "(ok)"},
        {"<ModelBoundingBox>\n 0 ; 0;0 ;10;20; 3\t</ModelBoundingBox>", "(ok)"},
        {"<ModelBoundingBox>1;1;1;1;1;1</ModelBoundingBox>", "(ok)"},
        {"<ModelBoundingBox>0;0;0;10;20</ModelBoundingBox>", "Invalid model bounding box value"},
        {"<ModelBoundingBox>0;0;0;10;20;3;</ModelBoundingBox>", "Model bounding box has more than six values"},
        {"<ModelBoundingBox>0;0;0;10;20;3;4</ModelBoundingBox>", "Model bounding box has more than six values"},
        {"<ModelBoundingBox>0;0;x;10;20;3;4</ModelBoundingBox>", "Invalid model bounding box value"},
        {"<ModelBoundingBox>1;0;0;0;1;1</ModelBoundingBox>", "Inverted model bounding box"},
        {"<ModelBoundingBox>0;0;0;1e13;1;1</ModelBoundingBox>", "Invalid model bounding box value"},
        {"<ModelBoundingBox>0;0;0;1e12;1;inf</ModelBoundingBox>", "Invalid model bounding box value"},
        {"<ModelBoundingBox/>", "Invalid model bounding box value"},
        {"<ModelBoundingBox>0;0;0;1;1;1</ModelBoundingBox><ModelBoundingBox>0;0;0;1;1;1</ModelBoundingBox>",
         "Multiple model bounding boxes"},
        {"", "Missing model bounding box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto read = read_model_bounding_box(descriptor(c.content));
        if (c.result == "(ok)") {
            ASSERT_TRUE(read) << read.error().diagnostic_text();
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message, c.result);
        }
    }
    // The first three values are the minima and the last three the maxima. That is why 1;0;0;0;1;1
    // above is inverted: its first value, 1, exceeds the fourth, 0.
    EXPECT_EQ(read_model_bounding_box(descriptor("<ModelBoundingBox>0;0;0;10;20;3</ModelBoundingBox>"))->values,
              (std::array<double, 6>{0, 0, 0, 10, 20, 3}));
    EXPECT_EQ(read_model_bounding_box("<Item/>").error().message, "Unsupported model XML root");
}

TEST(HomeCamera, FieldOfView) {
    using State = HomeCamera::FieldOfView;
    // About 1.2102: the length of the diagonal when one half-extent is 1 and the other 0.6816. It
    // scales the tangent of the half angle, not the angle itself.
    const double factor = std::hypot(1.0, 0.6816409324152596);
    // For s = 1.0, tan(0.5) is about 0.5463, times 1.2102 about 0.6611, and twice its arctangent
    // is about 1.168. The reader is expected to return this widened angle and not the attribute's
    // value.
    const auto diagonal = [&](double s) { return 2 * std::atan(std::tan(s / 2) * factor); };
    // The second attribute, spelled instrinsicScale, is consulted when the first is missing or 0.
    // A first value that is unreadable or negative is Invalid at once, even if the second would
    // do. Both 0.0174 and 2.7 are out of range, while 0.017453292519943295 is still accepted.
    const struct {
        std::string_view attributes;
        State state;
        double field_of_view;
    } cases[] = {
        {R"(intrinsicScale="1.0")", State::Present, diagonal(1.0)},
        {R"(intrinsicScale="0" instrinsicScale="1.0")", State::Present, diagonal(1.0)},
        {R"(instrinsicScale="0.5")", State::Present, diagonal(0.5)},
        {R"(intrinsicScale="0")", State::Absent, 0},
        {"", State::Absent, 0},
        {R"(intrinsicScale="wide" instrinsicScale="1.0")", State::Invalid, 0},
        {R"(intrinsicScale="2.7")", State::Invalid, 0},
        {R"(intrinsicScale="0.0174")", State::Invalid, 0},
        {R"(intrinsicScale="0.017453292519943295")", State::Present, diagonal(0.017453292519943295)},
        {R"(intrinsicScale="nan" instrinsicScale="1.0")", State::Invalid, 0},
        {R"(intrinsicScale="-1" instrinsicScale="x")", State::Invalid, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // perspective="1" and a plain pose are supplied in every case, because without them the
        // whole read would fail before the field of view could be judged.
        const auto read = read_home_view(descriptor(home_view("perspective=\"1\" " + std::string(c.attributes),
                                                              R"(x="1" y="2" z="3")", R"(x="0" y="0" z="0")")));
        // An absent or invalid field of view does not fail the read. The camera is still returned,
        // and the state tells callers whether field_of_view may be used.
        ASSERT_TRUE(read) << read.error().diagnostic_text();
        EXPECT_EQ(read->field_of_view_state, c.state);
        // For the other states the table holds 0 as a filler, which is not compared.
        if (c.state == State::Present) {
            // Allows a few units in the last place, because the reader may order the same
            // arithmetic differently.
            EXPECT_DOUBLE_EQ(read->field_of_view, c.field_of_view);
        }
    }
}

TEST(HomeCamera, Pose) {
    // The z rotation must be zero, with -0 accepted and 1e-9 refused. The y rotation may reach
    // 1.55 in size; the case that refuses uses -1.551, so the limit holds for negative angles too.
    // The perspective flag must be the exact text "1". Unlike the bounding box, a coordinate may
    // not have blanks around it.
    const struct {
        std::string_view name;
        std::string content;
        std::string result;
    } cases[] = {
        {"rotate z 0.0", home_view(R"(perspective="1")", R"(x="1" y="2" z="3")", R"(x="0" y="0" z="0.0")"), "(ok)"},
        {"rotate z -0", home_view(R"(perspective="1")", R"(x="1" y="2" z="3")", R"(x="0" y="0" z="-0")"), "(ok)"},
        {"rotate z 1e-9", home_view(R"(perspective="1")", R"(x="1" y="2" z="3")", R"(x="0" y="0" z="1e-9")"),
         "Published camera roll/pole pose is unsupported"},
        {"pitch 1.55", home_view(R"(perspective="1")", R"(x="1" y="2" z="3")", R"(x="0" y="1.55" z="0")"), "(ok)"},
        {"pitch 1.551", home_view(R"(perspective="1")", R"(x="1" y="2" z="3")", R"(x="0" y="-1.551" z="0")"),
         "Published camera roll/pole pose is unsupported"},
        {"perspective true", home_view(R"(perspective="true")", R"(x="1" y="2" z="3")", R"(x="0" y="0" z="0")"),
         "Home camera projection is not perspective"},
        {"perspective 01", home_view(R"(perspective="01")", R"(x="1" y="2" z="3")", R"(x="0" y="0" z="0")"),
         "Home camera projection is not perspective"},
        {"no key frame", R"(<HomeView perspective="1"/>)", "Missing camera KeyFrame"},
        {"two translations", R"(<HomeView perspective="1"><KeyFrame><Translate x="0" y="0" z="0"/><Translate x="0" y="0" z="0"/><Rotate x="0" y="0" z="0"/></KeyFrame></HomeView>)",
         "Multiple camera Translate records"},
        {"no home view", "", "Missing camera HomeView"},
        {"a position beyond 1e12", home_view(R"(perspective="1")", R"(x="1" y="2e12" z="3")", R"(x="0" y="0" z="0")"),
         "Invalid camera coordinate/angle"},
        {"a padded coordinate", home_view(R"(perspective="1")", R"(x=" 1" y="2" z="3")", R"(x="0" y="0" z="0")"),
         "Invalid camera coordinate/angle"},
        {"no z", home_view(R"(perspective="1")", R"(x="1" y="2")", R"(x="0" y="0" z="0")"), "Invalid camera coordinate/angle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_home_view(descriptor(c.content));
        if (c.result == "(ok)") {
            ASSERT_TRUE(read) << read.error().diagnostic_text();
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message, c.result);
        }
    }
    // An x rotation of a quarter turn must point the camera along negative x. The signs and the
    // fraction in the position show that the coordinates are passed on unchanged.
    const auto turned = read_home_view(
        descriptor(home_view(R"(perspective="1")", R"(x="1" y="-2" z="3.5")", R"(x="1.5707963267948966" y="0" z="0")")));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->position, (std::array<double, 3>{1, -2, 3.5}));
    // The closest double to a quarter turn is not exact, so its cosine is about 6e-17 and not 0.
    // The two horizontal parts therefore need a tolerance; the vertical part comes from a pitch of
    // 0 and is compared exactly.
    EXPECT_NEAR(turned->direction[0], -1, 1e-15);
    EXPECT_NEAR(turned->direction[1], 0, 1e-15);
    EXPECT_EQ(turned->direction[2], 0);
}

}  // namespace
}  // namespace metadata_model_descriptor_test
}  // namespace korvel_vuve::metadata
