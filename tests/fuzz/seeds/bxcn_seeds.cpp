// Seeds of the BXCN targets, written by the BXCN writer: containers of sheets and models valid and
// broken in their header, page maps, streams, directory and member tables; item metadata streams
// valid and broken in their pool, records and canvas; tile index streams.

#include <string>

#include "korvel_testkit/bxcn_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::bxcn_seeds {

namespace {

namespace bxcn = korvel_testkit::bxcn;
using korvel_testkit::ascii;

// Returns the builder and not its bytes, so that a seed can still break a field before calling
// build().
bxcn::MtdBuilder sheet_metadata() {
    bxcn::MtdBuilder metadata;
    metadata.title("Plan", "A-101");
    metadata.sheet(16.5, 11.7, {300, 150});
    return metadata;
}

// Unlike the sheet's metadata this sets no canvas and no resolutions, and the second title string
// is empty.
bxcn::MtdBuilder model_metadata() {
    bxcn::MtdBuilder metadata;
    metadata.title("Building", "");
    return metadata;
}

// Two neighbours in row 0 that carry the same picture, so the entries differ in their address
// alone.
Bytes tiles() {
    std::vector<bxcn::TileEntry> entries;
    entries.push_back({.x = 0, .y = 0, .bytes = korvel_testkit::vuve::png_bytes()});
    entries.push_back({.x = 1, .y = 0, .bytes = korvel_testkit::vuve::png_bytes()});
    return bxcn::tile_index_stream(entries);
}

// The order of the members is relied on below, where seeds reach them by index: 0 is MTD, 1 is PRV
// and 2 is TL0. A member added in front of these would move the faults to the wrong stream.
bxcn::ItemSpec sheet_item(std::string_view id) {
    bxcn::ItemSpec item;
    item.id = bxcn::guid(id);
    item.members.push_back({.tag = "MTD", .bytes = sheet_metadata().build()});
    item.members.push_back({.tag = "PRV", .bytes = korvel_testkit::vuve::png_bytes()});
    item.members.push_back({.tag = "TL0", .bytes = tiles()});
    return item;
}

// Here index 0 is MTD and index 1 is 3DM; the stream_version and no_metadata seeds depend on that
// order.
bxcn::ItemSpec model_item(std::string_view id) {
    bxcn::ItemSpec item;
    item.id = bxcn::guid(id);
    item.members.push_back({.tag = "MTD", .bytes = model_metadata().build()});
    item.members.push_back({.tag = "3DM", .bytes = ascii("ADS.model")});
    return item;
}

constexpr std::string_view sheet_id = "00000000-0000-0000-0000-000000000001";
constexpr std::string_view model_id = "00000000-0000-0000-0000-000000000002";

// A container of one sheet and one model, changed by `change` before it is finished.
template <class Change>
Bytes container(Change change) {
    bxcn::BxcnBuilder builder(512);
    bxcn::ItemSpec sheet = sheet_item(sheet_id);
    bxcn::ItemSpec model = model_item(model_id);
    bxcn::ContainerOptions options;
    // The change has to come before add_item and finish, which take the items and the options as
    // they stand at that point. A seed therefore starts from a complete pair of items and departs
    // from it just where its lambda says.
    change(sheet, model, options);
    builder.add_item(sheet);
    builder.add_item(model);
    return builder.finish(options);
}

}  // namespace

// Fills three sets: whole containers, bare metadata streams and tile index streams. The references
// into the map stay good while later sets are created, since inserting into a std::map does not
// move its elements. Seeds are appended, so a second call on the same map would add them all
// again.
void add_bxcn_seeds(std::map<std::string, SeedSet>& out) {
    using Item = bxcn::ItemSpec;
    using Options = bxcn::ContainerOptions;
    SeedSet& containers = out["bxcn"];
    containers.emplace_back("sheet_and_model", container([](Item&, Item&, Options&) {}));
    containers.emplace_back("empty", bxcn::BxcnBuilder(512).finish());
    containers.emplace_back("magic", container([](Item&, Item&, Options& o) { o.magic = ascii("BXCM"); }));
    containers.emplace_back("version", container([](Item&, Item&, Options& o) { o.version = 2; }));
    // 1000 is neither the 512 handed to the builder nor a power of two.
    containers.emplace_back("page_size", container([](Item&, Item&, Options& o) { o.page_size_field = 1000; }));
    containers.emplace_back("misaligned", container([](Item&, Item&, Options& o) { o.trailing_bytes = 3; }));
    // Both positions are 0 here; the next seed pairs 0 with 5, although the container holds two
    // items.
    containers.emplace_back("positions_repeated",
                            container([](Item&, Item&, Options& o) { o.positions = std::vector<std::uint32_t>{0, 0}; }));
    containers.emplace_back("positions_beyond",
                            container([](Item&, Item&, Options& o) { o.positions = std::vector<std::uint32_t>{0, 5}; }));
    // Both rows carry the sheet's id, with positions 0 and 1, so the model's id does not appear in
    // the directory at all.
    containers.emplace_back("directory_duplicate", container([](Item&, Item&, Options& o) {
        o.directory = std::vector<bxcn::DirectoryEntry>{{bxcn::guid(sheet_id), 0}, {bxcn::guid(sheet_id), 1}};
    }));
    // Entry 0 names itself as its successor, so a walk that merely follows the links would not
    // end.
    containers.emplace_back("directory_cycle",
                            container([](Item&, Item&, Options& o) { o.directory_chain.next_of = {{0, 0}}; }));
    containers.emplace_back("index_excess_chain",
                            container([](Item&, Item&, Options& o) { o.publication_stream.map.extra_pages = 2; }));
    // The length and the entries are both set by hand, so neither is derived from what the stream
    // holds.
    containers.emplace_back("index_fragmented", container([](Item&, Item&, Options& o) {
        o.publication_stream.declared_length = 136;
        o.publication_stream.entries = std::vector<std::uint32_t>{1};
    }));
    // sheet_item already gave the sheet a PRV member; this second one has other bytes, so which of
    // them a reader picks would matter.
    containers.emplace_back("duplicate_tag", container([](Item& sheet, Item&, Options&) {
        sheet.members.push_back({.tag = "PRV", .bytes = ascii("again")});
    }));
    containers.emplace_back("tag_not_alphanumeric", container([](Item& sheet, Item&, Options&) {
        sheet.members.push_back({.tag = "P-V", .bytes = ascii("x")});
    }));
    containers.emplace_back("stream_version", container([](Item&, Item& model, Options&) { model.members[1].version = 2; }));
    // Removes MTD, the first member, and leaves the model with 3DM alone.
    containers.emplace_back("no_metadata", container([](Item&, Item& model, Options&) { model.members.erase(model.members.begin()); }));
    // Builds the metadata again with another method number and puts it in place of MTD, so the
    // fault lies inside one member while the container around it keeps its usual form.
    containers.emplace_back("metadata_method", container([](Item& sheet, Item&, Options&) {
        bxcn::MtdBuilder metadata = sheet_metadata();
        metadata.compression_method = 2;
        sheet.members[0].bytes = metadata.build();
    }));
    // Replaces the descriptor of PRV, and not its bytes, with one given in raw form.
    containers.emplace_back("descriptor_page_0", container([](Item& sheet, Item&, Options&) {
        sheet.members[1].descriptor = korvel_testkit::from_hex("00000000 0800000000000000");
    }));
    // 35 zero bytes are given as the model's table, whatever members the item lists.
    containers.emplace_back("table_as_is", container([](Item&, Item& model, Options&) { model.table = Bytes(35, 0); }));
    // The index of TL0 claims 5000 tiles but is written from a single entry. A reader that
    // reserved room by the count alone would trust a number the stream cannot back.
    containers.emplace_back("tile_count_high", container([](Item& sheet, Item&, Options&) {
        std::vector<bxcn::TileEntry> entries;
        entries.push_back({.bytes = korvel_testkit::vuve::png_bytes()});
        sheet.members[2].bytes = bxcn::tile_index_stream(entries, 5000);
    }));

    SeedSet& metadata = out["bxcn_metadata"];
    metadata.emplace_back("sheet", sheet_metadata().build());
    metadata.emplace_back("model", model_metadata().build());
    // Each call starts from a new sheet builder, so changes do not add up from one seed to the
    // next. The change is applied before build(), which lets it set fields as well as call the
    // builder's methods.
    auto broken = [&](std::string name, auto change) {
        bxcn::MtdBuilder m = sheet_metadata();
        change(m);
        metadata.emplace_back(std::move(name), m.build());
    };
    broken("stored_pool", [](bxcn::MtdBuilder& m) { m.compress = false; });
    broken("long_header", [](bxcn::MtdBuilder& m) { m.block_options.header = korvel_testkit::qlz::HeaderForm::Long; });
    broken("method", [](bxcn::MtdBuilder& m) { m.compression_method = 0; });
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte. The string is
    // added to the pool first, and the reference that comes back becomes the first title
    // reference.
    broken("invalid_utf8", [](bxcn::MtdBuilder& m) { m.title_refs(m.add_string_bytes(std::vector<std::uint8_t>{0xC3, 0x28}), 0); });
    // The pool holds just a few title strings, so reference 99 points past its end.
    broken("reference_beyond", [](bxcn::MtdBuilder& m) { m.title_refs(99, 1); });
    broken("resolution_count", [](bxcn::MtdBuilder& m) { m.resolution_byte_count = 12; });
    broken("resolution_extra", [](bxcn::MtdBuilder& m) { m.resolution_extra = {0, 0, 0, 0, 0, 0, 0, 0}; });
    broken("duplicate_dpi", [](bxcn::MtdBuilder& m) { m.sheet(10, 10, {300, 300}); });
    broken("dpi_too_high", [](bxcn::MtdBuilder& m) { m.sheet(10, 10, {9601}); });
    broken("canvas_zero", [](bxcn::MtdBuilder& m) { m.sheet(0, 10, {100}); });
    broken("canvas_size", [](bxcn::MtdBuilder& m) { m.canvas_record = Bytes(19, 0); });
    // Sets the sizes of records 0 and 8 together; odd_profile below changes the size of record 0
    // alone.
    broken("short_profile", [](bxcn::MtdBuilder& m) {
        m.record0_size = 47;
        m.record8_size = 36;
    });
    broken("odd_profile", [](bxcn::MtdBuilder& m) { m.record0_size = 50; });
    broken("few_records", [](bxcn::MtdBuilder& m) { m.records = std::vector<Bytes>(3, Bytes(4, 0)); });
    // Gives the whole record section as four raw bytes, where few_records still hands over
    // separate records, three of four bytes each.
    broken("record_truncated", [](bxcn::MtdBuilder& m) { m.record_section = Bytes{0xFF, 0x00, 1, 2}; });
    broken("pool_block_huge", [](bxcn::MtdBuilder& m) { m.block = korvel_testkit::from_hex("4f ffffff00 ffffff00"); });
    // Three bytes written directly, without the builder.
    metadata.emplace_back("truncated", Bytes{1, 0, 0});

    SeedSet& tile_seeds = out["bxcn_tiles"];
    // The same stream goes in under the choices 0 and 3, so any difference in the outcome comes
    // from the choice. The cases below all use choice 1.
    tile_seeds.emplace_back("two_tiles", with_choice(0, tiles()));
    tile_seeds.emplace_back("level_3", with_choice(3, tiles()));
    // Without a count the writer is left to settle it; with one, the number can disagree with the
    // entries, as in count_beyond, which has one entry and claims 3.
    auto tile_case = [&](std::string name, std::vector<bxcn::TileEntry> entries, std::optional<std::uint32_t> count = {}) {
        tile_seeds.emplace_back(std::move(name), with_choice(1, bxcn::tile_index_stream(entries, count)));
    };
    const Bytes png = korvel_testkit::vuve::png_bytes();
    tile_case("count_zero", {}, 0);
    tile_case("count_beyond", {{.bytes = png}}, 3);
    tile_case("page", {{.bytes = png, .page = 1}});
    tile_case("grid", {{.x = 4096, .bytes = png}});
    // The second tile's offset is forced to 30 so that it shares bytes with the first, though
    // their addresses, x 0 and x 1, differ. The next seed uses offset 2, back among the bytes of
    // the index.
    tile_case("overlap", {{.bytes = png}, {.x = 1, .bytes = png, .offset = 30}});
    tile_case("inside_index", {{.bytes = png, .offset = 2}});
    tile_case("beyond_stream", {{.bytes = png, .length = 4000}});
    tile_case("empty_tile", {{.bytes = {}}});
    // Neither entry sets x or y, so both sit at the same default address.
    tile_case("duplicate_address", {{.bytes = png}, {.bytes = png}});
}

}  // namespace korvel_fuzz::seeds::bxcn_seeds
