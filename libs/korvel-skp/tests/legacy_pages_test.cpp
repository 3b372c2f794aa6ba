// Scene pages of older files: the counted page list after the model section with its cameras,
// rendering options and reference lists, and the recovery of page heads from a damaged list.

#include "korvel_skp/decode/legacy/pages.hpp"

#include <gtest/gtest.h>

#include "korvel_skp/decode/legacy/pages/recovery.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_testkit/legacy_model_writer.hpp"

namespace legacy_pages_test {
namespace {

using korvel_skp::DecodeErrorKind;
using korvel_testkit::Bytes;
using korvel_testkit::from_hex;
namespace legacy = korvel_skp::decode::legacy;
namespace pages = korvel_skp::decode::legacy::pages;
namespace recovery = korvel_skp::decode::legacy::pages::recovery;
namespace w = korvel_testkit::legacy;

// A model with two materials and two layers, then whatever `tail` writes.
struct Model {
    Bytes bytes;
    w::ModelSlots slots;
    std::optional<legacy::LegacyWalk> walk;

    Model(int version, const std::function<void(w::Writer&)>& tail) {
        w::Writer out(version, 5);
        w::ModelSpec spec;
        spec.materials = {w::MaterialSpec{"Red"}, w::MaterialSpec{"Blue"}};
        spec.layers = {w::LayerSpec{"Layer0"}, w::LayerSpec{"Walls"}};
        slots = w::model_section(out, spec);
        tail(out);
        bytes = out.bytes();
        auto walked = legacy::reader::walk_archive(bytes, bytes.size(), version, 0, {});
        if (walked) walk = std::move(*walked);
    }
    std::optional<std::vector<korvel_skp::decode::ScenePage>> pages() const {
        return pages::read_scene_pages(bytes, bytes.size(), *walk);
    }
};

std::optional<std::vector<korvel_skp::decode::ScenePage>> read_pages(int version, const std::vector<w::PageSpec>& list,
                                                                    std::optional<std::uint32_t> count = std::nullopt) {
    const Model model(version, [&](w::Writer& out) { w::page_list(out, list, count); });
    EXPECT_TRUE(model.walk);
    return model.pages();
}

w::PageSpec page(std::uint16_t schema, std::uint32_t flags = 0) {
    w::PageSpec p;
    p.schema = schema;
    p.flags = flags;
    return p;
}

TEST(SkpLegacyPages, SchemasAndCameras) {
    {
        // Schema 12 with a camera whose projection byte is 1, a bitmap and a thumbnail.
        w::PageSpec first = page(12);
        first.name = "Front";
        first.camera = w::CameraSpec{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}, 1, 40, 2.5};
        first.dib = Bytes{0x42, 0x4D};
        first.thumbnail = Bytes(9, 0x77);
        // Schema 13 with the flag byte 0x05: two further bytes before the name; no camera.
        w::PageSpec second = page(13);
        second.name = "Back";
        second.flag_byte = 0x05;
        // Schema 15: the camera only with flag bit 0, here parallel.
        w::PageSpec third = page(15, 0x1);
        third.camera = w::CameraSpec{{9, 9, 9}, {0, 0, 0}, {0, 1, 0}, 0, 10, 0};
        w::PageSpec fourth = page(15);
        // Every page of a list has the schema of its class record.
        const auto twelve = read_pages(17, {first});
        const auto thirteen = read_pages(17, {second});
        const auto fifteen = read_pages(17, {third, fourth});
        ASSERT_TRUE(twelve && thirteen && fifteen);
        ASSERT_EQ(fifteen->size(), 2u);
        const auto& front = (*twelve)[0];
        EXPECT_EQ(front.name, "Front");
        EXPECT_EQ(front.eye, (korvel_skp::decode::Point3{1, 2, 3}));
        EXPECT_EQ(front.target, (korvel_skp::decode::Point3{4, 5, 6}));
        EXPECT_EQ(front.field_of_view, 40);
        EXPECT_EQ(front.camera_value, 2.5);
        EXPECT_FALSE(front.parallel);
        EXPECT_EQ((*thirteen)[0].name, "Back");
        EXPECT_FALSE((*thirteen)[0].eye);
        EXPECT_EQ((*thirteen)[0].field_of_view, 35);
        EXPECT_TRUE((*fifteen)[0].parallel);
        EXPECT_EQ((*fifteen)[0].up, (korvel_skp::decode::Point3{0, 1, 0}));
        EXPECT_FALSE((*fifteen)[1].eye);
    }
    {
        // Schema 9, as the oldest files write it, reads as schema 12 does.
        w::PageSpec old = page(9, 0x1);
        old.name = "Home";
        old.camera = w::CameraSpec{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}, 1, 35, 133};
        const auto nine = read_pages(5, {old});
        ASSERT_TRUE(nine);
        ASSERT_EQ(nine->size(), 1u);
        EXPECT_EQ((*nine)[0].name, "Home");
        EXPECT_EQ((*nine)[0].eye, (korvel_skp::decode::Point3{1, 2, 3}));
        EXPECT_EQ((*nine)[0].camera_value, 133);
    }
    // Schema 14 is not a page list this reader knows: the list fails (and is recovered instead).
    EXPECT_FALSE(read_pages(17, {page(14)}));
    // Without any page list there are no scenes.
    const Model bare(17, [](w::Writer& out) { out.zeros(40); });
    const auto none = bare.pages();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(SkpLegacyPages, FlagsCountsAndRenderingOptions) {
    struct Case {
        const char* what;
        int version;
        std::vector<w::PageSpec> list;
        std::optional<std::uint32_t> count;
        bool reads;
    };
    w::PageSpec all = page(15, 0x1FF);
    all.style = w::StyleSpec{2, 0x03, {{w::StyleValue{1, {1}}, w::StyleValue{3, {1, 2}}, w::StyleValue{7, Bytes(8, 0)}}}};
    w::PageSpec style_type_2 = page(15, 0x2);
    style_type_2.style = w::StyleSpec{1, 0, {{w::StyleValue{2, {0, 0}}}}};
    w::PageSpec options_18 = page(15, 0x2);
    w::PageSpec short_options_18 = options_18;
    short_options_18.rendering_bytes = 211;
    const std::vector<Case> cases = {
        {"flags 0x1FF", 17, {all}, {}, true},
        {"flags 0x200", 17, {page(12, 0x200)}, {}, false},
        {"count 0", 17, {page(12)}, 0, false},
        {"count 10,001", 17, {page(12)}, 10'001, false},
        {"options on version 13", 13, {page(12, 0x2)}, {}, false},
        {"options on version 18, schema 15", 18, {options_18}, {}, true},
        {"211 bytes on version 18, schema 15", 18, {short_options_18}, {}, false},
        {"a style value of type 2", 17, {style_type_2}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_pages(c.version, c.list, c.count).has_value(), c.reads);
    }
    // 10,000 pages are read.
    const auto many = read_pages(17, std::vector<w::PageSpec>(10'000, page(12)));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 10'000u);
}

TEST(SkpLegacyPages, ReferenceLists) {
    const Model probe(17, [](w::Writer&) {});
    const auto& slots = probe.slots;
    w::PageSpec p = page(12, 0x70 | 0x100);
    // A layer, a material and a slot nothing was read into.
    p.hidden_layers = {slots.layers[1], slots.materials[0], 999};
    p.object_refs = {slots.materials[1], 999};
    p.extra_refs = {slots.layers[0]};
    const auto read = read_pages(17, {p});
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[0].hidden_layers, std::vector<std::uint64_t>{slots.layers[1]});
    EXPECT_EQ((*read)[0].object_refs, std::vector<std::uint64_t>{slots.materials[1]});
    EXPECT_EQ((*read)[0].extra_refs, std::vector<std::uint64_t>{slots.layers[0]});

    // The two flags of the object references, by the page flags.
    for (const auto& [flags, first, second] : {std::tuple{0x190u, true, true}, {0x110u, false, true}, {0x10u, true, true}}) {
        SCOPED_TRACE(flags);
        const auto flagged = read_pages(17, {page(12, flags)});
        ASSERT_TRUE(flagged);
        EXPECT_EQ((*flagged)[0].object_refs_first, first);
        EXPECT_EQ((*flagged)[0].object_refs_second, second);
    }

    // A count of 3 with 5 bytes left fails before any tag is read; a class reference fails too.
    const Bytes short_bytes = from_hex("03000000 0100 0200 03"), three_bytes = from_hex("0100 0580 0200"),
                wide_bytes = from_hex("ff7f 05000000 0700");
    legacy::LegacyCursor short_list(short_bytes);
    EXPECT_FALSE(pages::read_ref_list(short_list));
    EXPECT_EQ(short_list.position, 4u);
    legacy::LegacyCursor three(three_bytes);
    const auto refs = korvel_skp::geometry::back_reference(three, 3);
    ASSERT_FALSE(refs);
    EXPECT_EQ(refs.error().message(), "expected a back-ref");
    legacy::LegacyCursor wide(wide_bytes);
    EXPECT_EQ(korvel_skp::geometry::back_reference(wide, 2), (std::vector<std::uint64_t>{5, 7}));
    legacy::LegacyCursor nothing(Bytes{});
    EXPECT_EQ(korvel_skp::geometry::back_reference(nothing, 0), std::vector<std::uint64_t>{});
}

// Recovery over `tail` written after the model, from the walk's stop.
struct Recovered {
    Model model;
    legacy::DecodeResult<std::vector<korvel_skp::decode::ScenePage>> pages;
    Recovered(const std::function<void(w::Writer&)>& tail, std::function<bool()> cancel = {})
        : model(17, tail), pages(recover(cancel)) {}
    legacy::DecodeResult<std::vector<korvel_skp::decode::ScenePage>> recover(const std::function<bool()>& cancel) {
        return recovery::recover_pages(model.bytes, model.bytes.size(), model.walk->archive.cursor.position, 17,
                                       model.walk->archive, cancel);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : *pages) out.push_back(p.name);
        return out;
    }
};

TEST(SkpLegacyRecovery, PageHeads) {
    // The example head: 'Top', an empty string, flags 0xC00 and two null tags.
    const Recovered top([](w::Writer& out) { out.raw(from_hex("fffeff03 54006f007000 fffeff00 000c0000 0000 0000")); });
    ASSERT_TRUE(top.pages);
    EXPECT_EQ(top.names(), std::vector<std::string>{"Top"});
    EXPECT_TRUE((*top.pages)[0].hidden_layers.empty());
    EXPECT_FALSE((*top.pages)[0].eye);

    std::uint16_t walls = 0;
    const Recovered hidden([&](w::Writer& out) {
        walls = static_cast<std::uint16_t>(out.class_slot("CLayer").value() + 2);
        w::page_head(out, "Walls off", 0xC20, {walls}, 1);
        w::page_head(out, "Ended by 2", 0xC20, {walls}, 2);
        w::page_head(out, "Other flags", 0xC10);
        out.raw(from_hex("fffeff00 fffeff00 000c0000 0000 0000"));   // a name of 0 units
        w::page_head(out, "Plain", 0xC00);
    });
    ASSERT_TRUE(hidden.pages);
    EXPECT_EQ(hidden.names(), (std::vector<std::string>{"Walls off", "Plain"}));
    EXPECT_EQ((*hidden.pages)[0].hidden_layers, std::vector<std::uint64_t>{walls});

    // A name of 41 units is not a candidate; a head with 7 bytes after its name ends the data.
    const Recovered long_name([](w::Writer& out) {
        w::page_head(out, "Kept", 0xC00);
        w::page_head(out, std::string(41, 'n'), 0xC00);
        out.string("Cut").raw(from_hex("fffeff00 000c00"));
    });
    ASSERT_TRUE(long_name.pages);
    EXPECT_EQ(long_name.names(), std::vector<std::string>{"Kept"});
}

TEST(SkpLegacyRecovery, CapAndCancel) {
    const Recovered many([](w::Writer& out) {
        for (int i = 0; i < 10'001; ++i) w::page_head(out, "P", 0xC00);
    });
    ASSERT_TRUE(many.pages);
    EXPECT_EQ(many.pages->size(), 10'000u);

    // The first check passes, the next one, 4,096 positions later, stops the scan.
    int asked = 0;
    const Recovered cancelled([](w::Writer& out) { out.zeros(3 * 4'096); }, [&] { return ++asked > 1; });
    ASSERT_FALSE(cancelled.pages);
    EXPECT_EQ(cancelled.pages.error().kind(), DecodeErrorKind::Cancelled);
    EXPECT_EQ(cancelled.pages.error().message(), "SketchUp reading cancelled");
}

}  // namespace
}  // namespace legacy_pages_test
