// Seeds of the project and model metadata targets, written by the catalog and metadata package
// writers: project information with every Place value good and bad, element documents with
// unexpected content, publication documents of both roots, and model descriptors with a
// background, a home view and a bounding box.

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::metadata_seeds {

namespace {

namespace mdp = korvel_testkit::mdp;
namespace vuve = korvel_testkit::vuve;

// Sets the given XML into an otherwise default index, so the project seeds built with it differ
// only in that part.
std::string index_with(std::string_view project_info) {
    vuve::IndexXml index;
    index.before_hyper_document = std::string(project_info);
    return index.text();
}

// Serves both the publication and the model descriptor target, so a change here alters a seed of
// each.
mdp::ModelDocument full_model() {
    mdp::ModelDocument model{.id = vuve::guid_text(1)};
    model.restricted_navigation = "1";
    model.converter_version = "2.3";
    model.authoring_version = "27";
    // Besides a plain story, one has spaces around its first value, and one has a blank second
    // value and leaves out the third.
    model.stories = {{"0", "Ground", "0"}, {" 1 ", "First", "3.5"}, {"2", " "}};
    model.background = "2";
    // Both spellings of the intrinsic scale attribute appear, with different values. As XML they
    // are two distinct names, so the element stays well formed.
    model.home_view = mdp::home_view(
        R"(perspective="1" intrinsicScale="0" instrinsicScale="1.0" sunAzimuth="360" sunAltitude="45" sunGivenByDate="1" sunDateTime="2024-02-29T12:00:00" sunSummerTime="0")",
        R"(x="1" y="2" z="3")", R"(x="0.5" y="0.2" z="0")");
    model.bounding_box = "0;0;0;10;20;3";
    model.renovation_filter = "existing";
    model.extra = "<Options><SunSettings/></Options>";
    return model;
}

}  // namespace

void add_metadata_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& project = out["project_info"];
    // The date values agree with each other: 2024 is a leap year, 29 February is day 59 counted
    // from zero, and 12:00 is minute 720.
    project.emplace_back("full", text_bytes(index_with(
        R"(<HyperModel> Tower </HyperModel><ProjectInfo><Project>North</Project><Author>A</Author>)"
        R"(<Place coordinates="48.5, 2.25" northDirection="90" timeZone="+60" summerTime="true" altitude="35" city="Paris" )"
        R"(year="2024" month="2" day="29" hour="12" minute="0" second="0" dayOfYear="59" minuteOfDay="720"/></ProjectInfo>)")));
    // Values just past a limit stand beside wrongly written ones: latitude 91 exceeds 90, 2023 has
    // no 29 February, and a day's last minute is 1439.
    project.emplace_back("bad_values", text_bytes(index_with(
        R"(<ProjectInfo><Place coordinates="91,0" northDirection="-1" timeZone="1440" summerTime="True" altitude="inf" )"
        R"(year="2023" month="2" day="29" minuteOfDay="1440"/></ProjectInfo>)")));
    project.emplace_back("two_places", text_bytes(index_with("<ProjectInfo><Place/><Place/></ProjectInfo>")));
    // Goes in without index_with, since the root itself is what varies: the default namespace
    // applies to it and to its child.
    project.emplace_back("namespaced_root", text_bytes("<Metadata xmlns=\"urn:x\"><ProjectInfo/></Metadata>"));

    SeedSet& element = out["element_properties"];
    mdp::ElementDocument room{.id = vuve::guid_text(1), .name = "Room", .type = "ROOM", .extra_attributes = " color='red'"};
    // The second row has an empty unit, the first a filled one.
    room.blocks = {{"Area", {{"Net", "12.5", "m2"}, {"Use", "Office", ""}}}};
    element.emplace_back("room", text_bytes(room.text()));
    // Written as text to place content around the expected elements: loose characters, a comment,
    // an extra attribute, a child inside Info and a sibling after VUVeInfo.
    element.emplace_back("extra_content",
                         text_bytes("<Elem id=\"" + vuve::guid_text(1) +
                                    "\" name=\"D\" layer=\"1\" floornum=\"0\" type=\"DOOR\">é<VUVeInfo><!-- c --><Block "
                                    "name=\"b\"><Info key=\"k\" value=\"v\" unit=\"\" x=\"1\"><i/></Info>abc</Block>"
                                    "</VUVeInfo><Other/></Elem>"));
    element.emplace_back("two_containers", text_bytes("<Elem id=\"" + vuve::guid_text(1) +
                                                      "\" name=\"\" layer=\"0\" floornum=\"0\" type=\"\"><VUVeInfo/>"
                                                      "<VUVeInfo/></Elem>"));
    // The layer is 2^31, one more than the largest signed 32-bit value, 2147483647.
    element.emplace_back("layer_beyond_i32",
                         text_bytes("<Elem id=\"" + vuve::guid_text(1) +
                                    "\" name=\"\" layer=\"2147483648\" floornum=\"0\" type=\"\"/>"));

    SeedSet& publication = out["publication"];
    publication.emplace_back("publisher_item", text_bytes(full_model().text()));
    // The comment splits the version's text into two nodes: joined they read 91, while the first
    // alone reads 9. The navigation value has spaces around it.
    publication.emplace_back("legacy", text_bytes("<vuve_metadata version=\"1\"><ACVersion>9<!-- c -->1</ACVersion>"
                                                  "<RestrictedNavigation> 0 </RestrictedNavigation></vuve_metadata>"));
    // The same element occurs twice under one root, both times empty.
    publication.emplace_back("ambiguous", text_bytes("<PublisherItem><ACVersion/><ACVersion/></PublisherItem>"));
    // One root carries both version attributes at once.
    publication.emplace_back("conflicting", text_bytes("<vuve_metadata version=\"1\" vuveFile_FormatVersion=\"1.0\"/>"));

    SeedSet& descriptor = out["model_descriptor"];
    descriptor.emplace_back("full", text_bytes(full_model().text()));
    // Each field set below departs from the form full_model uses, and all of them go into a single
    // seed.
    mdp::ModelDocument broken{.id = vuve::guid_text(1)};
    broken.background = "gray";
    // The second argument lacks the z that full_model gives, and the third has a number in
    // exponent form.
    broken.home_view = mdp::home_view(R"(perspective="1")", R"(x="1" y="2")", R"(x="0" y="1.6" z="1e-9")");
    // Six numbers are followed by a stray semicolon, and the first, 1, is greater than the fourth,
    // 0, where full_model has 0 and 10.
    broken.bounding_box = "1;0;0;0;1;1;";
    descriptor.emplace_back("broken", text_bytes(broken.text()));
    descriptor.emplace_back("other_root", text_bytes("<Metadata/>"));
}

}  // namespace korvel_fuzz::seeds::metadata_seeds
