// Seeds of the container and catalog targets, written by the BXPK, BXCN and project writers:
// packages valid and broken in each field the index reader checks, whole projects, the other two
// layouts, and catalog texts that name the fixed project's items.

#include <string>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::vuve_seeds {

namespace {

namespace bxpk = korvel_testkit::bxpk;
namespace vuve = korvel_testkit::vuve;

// Two members, index.xml and a PNG. The same bytes serve as the small entry of packages() and as
// small_package of the open_source target.
Bytes small_package() {
    bxpk::BxpkBuilder package;
    package.add("index.xml", "<Metadata/>");
    package.add("a.png", vuve::png_bytes());
    return package.build();
}

// Builds the whole list afresh on each call and returns it by value. add_vuve_seeds calls it
// twice, for bxpk and for read_ahead, so a package added here reaches both targets.
std::vector<std::pair<std::string, Bytes>> packages() {
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back("small", small_package());
    out.emplace_back("empty", bxpk::BxpkBuilder().build());
    out.emplace_back("nested_3", bxpk::nested_packages(3));
    out.emplace_back("nested_8", bxpk::nested_packages(8));
    out.emplace_back("nested_9", bxpk::nested_packages(9));
    {
        // C3 opens a two-byte UTF-8 sequence and needs a following byte from 80 to BF; 28 is an
        // opening parenthesis, so the name is malformed. It is given as bytes for that reason.
        bxpk::BxpkBuilder package;
        package.add(bxpk::MemberSpec{.name = {0xC3, 0x28}, .bytes = korvel_testkit::ascii("x")});
        out.emplace_back("name_not_utf8", package.build());
    }
    {
        bxpk::BxpkBuilder package;
        package.add("gap", "after a gap");
        package.member(0).gap_before = 5;
        package.add("slash/name", "one segment");
        out.emplace_back("gap_and_slash", package.build());
    }
    // Each call starts from a new builder with two members, so one change cannot leak into the
    // next package. The change runs after both members are added and before build(), which is why
    // it can reach member(1), the five bytes of b.bin.
    auto broken = [&](std::string name, auto change) {
        bxpk::BxpkBuilder package;
        package.add("index.xml", "<Metadata/>");
        package.add("b.bin", "bytes");
        change(package);
        out.emplace_back(std::move(name), package.build());
    };
    // The package holds two members but states three.
    broken("count_high", [](bxpk::BxpkBuilder& p) { p.options.count = 3; });
    broken("index_size_short", [](bxpk::BxpkBuilder& p) { p.options.index_size = 10; });
    // This is 16 below 2 to the power of 32, so adding 16 to it in 32-bit arithmetic gives 0.
    broken("index_size_huge", [](bxpk::BxpkBuilder& p) { p.options.index_size = 0xFFFFFFF0u; });
    broken("version_2", [](bxpk::BxpkBuilder& p) { p.options.version = 2; });
    broken("tag", [](bxpk::BxpkBuilder& p) { p.options.tag = korvel_testkit::ascii("XPKB"); });
    broken("index_tail", [](bxpk::BxpkBuilder& p) { p.options.index_tail = {1, 2, 3}; });
    // The real name, b.bin, is 5 bytes long.
    broken("name_length", [](bxpk::BxpkBuilder& p) { p.member(1).name_length = 2000; });
    // States 1,073,741,824 bytes for a member that has 5.
    broken("length_beyond", [](bxpk::BxpkBuilder& p) { p.member(1).length = 1u << 30; });
    // Adding the member's length of 5 wraps in 64 bits: UINT64_MAX - 2 + 5 gives 2. A bounds check
    // on the plain sum would take the member for one near the start.
    broken("offset_beyond", [](bxpk::BxpkBuilder& p) { p.member(1).offset = UINT64_MAX - 2; });
    broken("overlap", [](bxpk::BxpkBuilder& p) { p.member(1).offset = 0; });
    return out;
}

// The metadata is built to bytes first, because it goes into the item as its MTD member beside the
// PNG. The item must be complete before add_item and the item added before finish().
Bytes bxcn_container() {
    korvel_testkit::bxcn::BxcnBuilder builder(512);
    korvel_testkit::bxcn::MtdBuilder metadata;
    metadata.title("Plan", "A-101");
    metadata.sheet(420, 297, {300, 150});
    korvel_testkit::bxcn::ItemSpec item;
    item.id = korvel_testkit::bxcn::guid("00000000-0000-0000-0000-000000000001");
    item.members.push_back({.tag = "MTD", .bytes = metadata.build()});
    item.members.push_back({.tag = "PNG", .bytes = vuve::png_bytes()});
    builder.add_item(item);
    return builder.finish();
}

}  // namespace

void add_vuve_seeds(std::map<std::string, SeedSet>& out) {
    for (auto& [name, bytes] : packages()) out["bxpk"].emplace_back(name, bytes);

    // The reference stays valid while other keys are added, since std::map does not move its
    // entries. The read-ahead seeds below copy this set, so everything meant for them has to be
    // added before that loop.
    SeedSet& open = out["open_source"];
    {
        vuve::ProjectBuilder project;
        project.add_sheet({});
        project.add_model({});
        open.emplace_back("project", project.build());
    }
    {
        // Only the sheet between open_folder and close_folder lies in the folder; the other sheet
        // and the model stand after it.
        vuve::ProjectBuilder project;
        project.open_folder("Folder");
        project.add_sheet({.title = "Two pages", .pages = 2});
        project.close_folder();
        project.add_sheet({.title = "No package", .package = false});
        project.add_model({.title = "Both", .legacy = true});
        open.emplace_back("project_folder", project.build());
    }
    open.emplace_back("small_package", small_package());
    open.emplace_back("legacy_zres", korvel_testkit::ascii("legacy model data ZRES"));
    open.emplace_back("bxcn", bxcn_container());
    // Four letters, the version byte 2 and eleven zero bytes: resize pads the five bytes to 16.
    open.emplace_back("bxcn_version_2", [] {
        Bytes b = korvel_testkit::ascii("BXCN");
        b.push_back(2);
        b.resize(16, 0);
        return b;
    }());
    open.emplace_back("too_short", korvel_testkit::ascii("KPX"));
    // The package itself is built normally, but its only member is not called index.xml.
    open.emplace_back("no_index", [] {
        bxpk::BxpkBuilder package;
        package.add("other.xml", "<Metadata/>");
        return package.build();
    }());

    // The window of the read-ahead target: 16 bytes (choice 0), 128 (7) and 1,024 (63).
    SeedSet& read_ahead = out["read_ahead"];
    // The window is 16 times the choice plus one: (7 + 1) * 16 = 128. Each package gives three
    // seeds, such as small_0, small_7 and small_63.
    for (const auto& [name, bytes] : packages())
        for (std::uint8_t choice : {0, 7, 63}) read_ahead.emplace_back(name + "_" + std::to_string(choice), with_choice(choice, bytes));
    for (const auto& [name, bytes] : open) read_ahead.emplace_back("open_" + name, with_choice(7, bytes));

    // The fixed project of the catalog target names its items guid_text(1) to guid_text(6):
    // sheets 1 to 3 (3 without members), models 4 and 5 (5 of legacy geometry), a folder 6.
    SeedSet& catalog = out["catalog"];
    {
        vuve::IndexXml index;
        index.item(vuve::guid_text(1), "Sheet");
        index.item(vuve::guid_text(2), "Two pages");
        index.item(vuve::guid_text(3), "Bare");
        index.item(vuve::guid_text(4), "Model", "3D");
        index.item(vuve::guid_text(5), "Legacy", "3D");
        catalog.emplace_back("all_items", text_bytes(index.text()));
    }
    {
        // Every open_folder needs its close_folder, and the items between them nest. Folder 7 is
        // not among the fixed project's names. Item 1 is listed twice, the second time with
        // another Item element inside it.
        vuve::IndexXml index;
        index.open_folder(vuve::guid_text(6), "Folder");
        index.item(vuve::guid_text(2), "Two pages");
        index.open_folder(vuve::guid_text(7), "Inner");
        index.item(vuve::guid_text(4), "Model", "3D");
        index.close_folder();
        index.close_folder();
        index.item(vuve::guid_text(1), "Again");
        index.item(vuve::guid_text(1), "Nested", std::nullopt, "<Item id=\"x\"/>");
        catalog.emplace_back("folders", text_bytes(index.text()));
    }
    {
        vuve::IndexXml index;
        index.format_version = "2.0";
        catalog.emplace_back("format_version", text_bytes(index.text()));
    }
    {
        // One id is no GUID at all, the other is well formed but outside 1 to 6. An unknown
        // element, loose text and a second HyperDocument follow.
        vuve::IndexXml index;
        index.item("not-a-guid", "Bad id");
        index.item(vuve::guid_text(9), "Nothing", "Unknown");
        index.raw("<Other/>text");
        index.after_hyper_document = "<HyperDocument/>";
        catalog.emplace_back("odd_entries", text_bytes(index.text()));
    }
    catalog.emplace_back("wrong_root", text_bytes("<Index/>"));
}

}  // namespace korvel_fuzz::seeds::vuve_seeds
