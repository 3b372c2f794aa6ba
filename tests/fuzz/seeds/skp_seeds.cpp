// Seeds of the SketchUp targets: headers of each kind, packaged files from the ZIP writer
// (stored, deflated, ZIP64, with and without a thumbnail, a long comment, one of each fault the
// reader refuses), and cursor inputs for each way of the older format's reads.

#include <string>

#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds {

namespace {

namespace skp = korvel_testkit::skp;
namespace zip = korvel_testkit::zip;

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes png = korvel_testkit::from_hex("89504e470d0a1a0a0000000d49484452");

}  // namespace

void add_skp_seeds(std::map<std::string, SeedSet>& out) {
    SeedSet& headers = out["skp_header"];
    headers.emplace_back("vff_21", concat(skp::header("{21.0.391}"), korvel_testkit::ascii("VFF")));
    headers.emplace_back("legacy_8", skp::header("{8.0.15158}"));
    headers.emplace_back("no_dot", skp::header("{7}"));
    headers.emplace_back("unbraced", skp::header("{20.1"));
    headers.emplace_back("overflow", skp::header("{4294967296.0}"));
    headers.emplace_back("lower_name", skp::header("{8.0.1}", "sketchup model"));
    headers.emplace_back("long_name", skp::unicode_string_raw(64, Bytes(128, 0x41)));
    headers.emplace_back("surrogate", concat(skp::unicode_string("SketchUp Model"), skp::unicode_string_raw(1, {0x00, 0xD8})));

    SeedSet& archives = out["skp_zip"];
    const Bytes text = korvel_testkit::ascii(std::string(2000, 'r') + "records");
    const std::vector<zip::Member> plain = {{.name = "meta/model_thumbnail.png", .data = png},
                                            {.name = "styles/", .data = {}},
                                            {.name = "model.dat", .data = text, .storage = zip::Storage::Deflated}};
    archives.emplace_back("plain", skp::packaged(zip::build(plain)));
    archives.emplace_back("gap_4036", skp::packaged(zip::build(plain), "{21.0.391}", 4036));
    archives.emplace_back("comment", skp::packaged(zip::build(plain, {.comment = Bytes(300, 'c')})));
    std::vector<zip::Member> wide = plain;
    wide[2].zip64 = true;
    archives.emplace_back("zip64", skp::packaged(zip::build(wide, {.zip64_end = true})));
    std::vector<zip::Member> jpeg = {{.name = "meta/preview_thumbnail.png", .data = korvel_testkit::from_hex("ffd8ffe000104a46")}};
    archives.emplace_back("jpeg_preview", skp::packaged(zip::build(jpeg)));
    std::vector<zip::Member> bad_crc = plain;
    bad_crc[2].crc32 = 1;
    archives.emplace_back("bad_crc", skp::packaged(zip::build(bad_crc)));
    std::vector<zip::Member> encrypted = plain;
    encrypted[0].flags = 1;
    archives.emplace_back("encrypted", skp::packaged(zip::build(encrypted)));
    std::vector<zip::Member> method = plain;
    method[2].method = 12;
    archives.emplace_back("method_12", skp::packaged(zip::build(method)));
    archives.emplace_back("multidisk", skp::packaged(zip::build(plain, {.disk = 1, .directory_disk = 0})));

    SeedSet& values = out["skp_legacy_values"];
    values.emplace_back("tags", with_choice(0, korvel_testkit::from_hex("0000 ffff 0080 fe7f ff7f05000080 ff7f05000000")));
    values.emplace_back("strings", with_choice(1, korvel_testkit::from_hex("fffeff00 fffeff0241004200 fffeffff020041004200 fffeffffffff010000004100")));
    values.emplace_back("dib", with_choice(2, korvel_testkit::from_hex("00000000 04000000 01020304")));
    Bytes camera(139, 0);
    camera = concat(camera, korvel_testkit::from_hex("fffeff 01 4100"));
    camera.resize(camera.size() + 33, 0);
    values.emplace_back("camera_6", with_choice(4, camera));
    values.emplace_back("attributes",
                        with_choice(5, korvel_testkit::from_hex("00 04feffffff 06000000000000f83f 0701 09feffffff 0afffeff015a00 "
                                                                 "0b02000000070100 0c000000000000f83f "
                                                                 "11000000000000f03f00000000000000400000000000000840")));
}

}  // namespace korvel_fuzz::seeds
