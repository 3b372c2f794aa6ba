// The model's records read as "model.dat" is inflated on a worker: the roots come as the whole
// stream gives them, the member's bytes as the caller's thread would extract them, and a reading
// with many threads gives the same model, or fails with the same text, as one on a single thread.

#include <gtest/gtest.h>

#include <algorithm>

#include "korvel_skp/decode.hpp"
#include "korvel_skp/decode/vff/records.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace streamed_model_test {
namespace {

using korvel_skp::SkpErrorKind;
using korvel_testkit::Bytes;
using namespace korvel_testkit::vff;
namespace records = korvel_skp::decode::vff::records;
namespace zip = korvel_skp::zip;
namespace writer = korvel_testkit::zip;

struct Root {
    std::uint16_t type;
    std::uint64_t offset;
    std::size_t size;
    bool operator==(const Root&) const = default;
};

std::vector<Root> summary(const std::vector<korvel_skp::decode::vff::VffRecord>& list) {
    std::vector<Root> out;
    for (const auto& r : list) out.push_back({r.type, r.offset, r.payload.size()});
    return out;
}

// The roots a stream gives when its bytes come no further than `limit`, each root checked to lie
// within the bytes asked for before it was given; nothing when it fails.
std::optional<std::vector<Root>> streamed(const Bytes& data, std::uint64_t limit = ~std::uint64_t{0}) {
    std::uint64_t asked = 0;
    records::RootStream stream(data, [&](std::uint64_t end) {
        EXPECT_LE(end, data.size());
        asked = std::max(asked, end);
        return end <= limit;
    });
    std::vector<Root> out;
    for (;;) {
        auto root = stream.next();
        if (!root) return std::nullopt;
        if (!*root) return out;
        EXPECT_LE((*root)->offset + records::header_bytes, asked);
        out.push_back({(*root)->type, (*root)->offset, (*root)->payload.size()});
    }
}

Bytes definitions(const std::vector<Bytes>& inner) { return box(505, {rec(99, {1}), box(6000, {rec(99, {2}), box(6001, inner)})}); }

TEST(SkpStreamedModel, RootsAsTheWholeStreamGivesThem) {
    const std::vector<Bytes> streams = {
        {},
        cat({rec(501, {1}), rec(506), rec(502, {3, 4})}),
        box(500, {rec(99, {1}), definitions({rec(5500, {1}), rec(77), rec(5500, {2, 3})}), rec(502, {5}), rec(519)}),
        // A "F901" with no definitions inside stands for itself, and so does an empty one.
        box(500, {definitions({rec(77)}), rec(505), box(505, {rec(6000)}), rec(502)}),
        // A "F401" that is not the only record is not unwrapped.
        cat({box(500, {rec(502)}), rec(502)}),
    };
    for (const Bytes& data : streams) {
        const auto whole = records::read_root_records(data);
        ASSERT_TRUE(whole) << whole.error().message();
        EXPECT_EQ(streamed(data), summary(*whole));
    }
}

TEST(SkpStreamedModel, FailsWhereTheWholeStreamFails) {
    const Bytes whole = rec(502, {1, 2});
    const std::vector<Bytes> broken = {
        Bytes(whole.begin(), whole.begin() + 5),
        raw_record(502, 9, {1, 2}),
        box(500, {rec(502), raw_record(519, 40, {})}),
        box(500, {box(505, {box(6000, {box(6001, {rec(5500), raw_record(5500, 30, {})})})})}),
        box(500, {box(505, {raw_record(6000, 50, {})})}),
    };
    for (const Bytes& data : broken) {
        ASSERT_FALSE(records::read_root_records(data));
        EXPECT_EQ(streamed(data), std::nullopt);
    }
    // Bytes that never come end the stream too.
    const Bytes data = box(500, {rec(501, {1}), definitions({rec(5500, Bytes(100, 7))}), rec(502)});
    EXPECT_EQ(streamed(data, 40), std::nullopt);
}

// A package of one deflated member "m" (and a stored one "s"), as the reader sees it.
struct Package {
    Bytes file;
    korvel_skp::SkpHeader header;
    zip::ZipArchive archive;
    explicit Package(Bytes bytes, std::optional<std::uint32_t> crc = std::nullopt) {
        file = korvel_testkit::skp::packaged(writer::build({{.name = "m", .data = bytes, .storage = writer::Storage::Deflated, .crc32 = crc},
                                                            {.name = "s", .data = bytes}}));
        header = korvel_skp::header::read_header(file).value();
        archive = zip::open_archive(header).value();
    }
};

Bytes pattern(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    return out;
}

TEST(SkpStreamedModel, MemberBytesAsTheCallersThreadExtractsThem) {
    const Bytes content = pattern(300'000);
    const Package package(content);
    zip::ExtractionBudget budget{{}, 1'000'000};
    auto member = zip::StreamedMember::start(package.archive, 0, budget, 1, 1 << 20);
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(member->wait_for(1000));
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + 1000, member->bytes().begin()));
    EXPECT_FALSE(member->wait_for(content.size() + 1));
    EXPECT_TRUE(member->ended());
    std::uint64_t remaining = 0;
    auto bytes = member->finish(remaining);
    ASSERT_TRUE(bytes) << korvel_skp::text_of(bytes.error());
    EXPECT_TRUE(std::ranges::equal(bytes->bytes(), content));
    EXPECT_EQ(remaining, 700'000u);

    // Only deflated members within the sizes and the budget go to a worker.
    EXPECT_EQ(zip::StreamedMember::start(package.archive, 1, budget, 1, 1 << 20), nullptr);
    EXPECT_EQ(zip::StreamedMember::start(package.archive, 0, budget, content.size() + 1, 1 << 20), nullptr);
    EXPECT_EQ(zip::StreamedMember::start(package.archive, 0, budget, 1, content.size() - 1), nullptr);
    EXPECT_EQ(zip::StreamedMember::start(package.archive, 0, zip::ExtractionBudget{{}, content.size() - 1}, 1, 1 << 20), nullptr);

    const Package damaged(content, 1234);
    auto bad = zip::StreamedMember::start(damaged.archive, 0, budget, 1, 1 << 20);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->finish(remaining).error(), SkpErrorKind::CrcCheckFailed);
    // A member dropped unread stops its worker.
    EXPECT_NE(zip::StreamedMember::start(package.archive, 0, budget, 1, 1 << 20), nullptr);
}

// A model of many definitions, large enough for its records to be read as they are inflated,
// each padded with `padding` bytes; `late` goes into definition 300, and definition 301 takes
// `late_id` for its own where given.
Bytes large_model(const Bytes& tail = {}, std::size_t padding = 700, const Bytes& late = {}, std::uint64_t late_id = 0) {
    std::vector<Bytes> defs;
    std::vector<Bytes> placed;
    for (std::uint64_t d = 0; d < 400; ++d) {
        const std::uint64_t id = d == 301 && late_id != 0 ? late_id : 1 + d * 100;
        std::vector<Bytes> entities{vertex(id, {0, 0, 0}), vertex(id + 1, {10, 0, 0}), vertex(id + 2, {10, 10, double(d)}),
                                    edge(id + 3, id, id + 1), edge(id + 4, id + 1, id + 2), edge(id + 5, id + 2, id),
                                    face(id + 6, {{{id + 3}, {id + 4}, {id + 5}}})};
        // Padding records the walk passes over, so that the stream spans many inflation steps.
        entities.push_back(rec(77, pattern(padding)));
        if (d == 300 && !late.empty()) entities.push_back(late);
        defs.push_back(definition(id, "D" + std::to_string(d), entities));
        placed.push_back(instance(id + 50, "", id));
    }
    return box(500, {rec(501, {1}), definitions(defs), box(502, placed), tail});
}

std::string outcome(const Bytes& file, std::uint32_t threads, std::uint64_t budget = 1 << 26, std::uint64_t nodes = 16'000'000) {
    const auto header = korvel_skp::header::read_header(file).value();
    zip::ExtractionBudget extraction{{}, budget, nodes};
    extraction.threads = threads;
    const auto model = korvel_skp::decode::decode_model(header, extraction);
    if (!model) return "failure: " + model.error()->text();
    std::string out = "definitions " + std::to_string(model->definitions.size()) + ", left " + std::to_string(extraction.remaining);
    for (const auto& [number, definition] : model->definitions)
        out += " " + std::to_string(number) + ":" + definition.name + "/" + std::to_string(definition.entities.faces.size());
    out += " root instances " + std::to_string(model->root.entities.instances.size()) + ", layers";
    for (const auto& [number, layer] : model->layer_names) out += " " + std::to_string(number) + ":" + layer;
    out += ", dimensions";
    for (const auto& d : model->dimensions)
        for (const auto& p : {d.start, d.end}) out += " " + std::to_string(p[0]) + "/" + std::to_string(p[1]) + "/" + std::to_string(p[2]);
    return out;
}

TEST(SkpStreamedModel, ManyThreadsReadWhatOneReads) {
    const Bytes good = korvel_testkit::skp::package(large_model());
    ASSERT_GT(large_model().size(), 256u << 10);
    const std::string one = outcome(good, 1);
    EXPECT_TRUE(one.starts_with("definitions 400")) << one;
    EXPECT_EQ(outcome(good, 0), one);

    // Failures late in the stream, in the records' framing, in a root's tree, in the member's
    // checksum and in the budget, with the same text however many threads read them.
    Bytes damaged_crc = good;
    const std::string_view name = "model.dat";
    const auto at = std::find_end(damaged_crc.begin(), damaged_crc.end(), name.begin(), name.end());
    ASSERT_NE(at, damaged_crc.end());
    // The directory entry's CRC-32 lies 30 bytes before its name (a 46-byte entry, the CRC at 16).
    *(at - 30) ^= 0xFF;
    Bytes deep = rec(2001, {1});
    for (int i = 0; i < 65; ++i) deep = box(2000, {deep});
    // A member read beside "model.dat" is charged before it, as a reading in order charges it:
    // with room for the two the budget's rest is the same, and without it the reading fails alike.
    const std::uint64_t model_size = large_model().size();
    const Bytes with_material = korvel_testkit::skp::package(large_model(), {{"materials/m1/material.xml", pattern(100'000)}});
    EXPECT_EQ(outcome(with_material, 0, model_size + 100'010), outcome(with_material, 1, model_size + 100'010));
    EXPECT_NE(outcome(with_material, 1, model_size + 100'010).find("root instances 400,"), std::string::npos);
    const std::vector<std::pair<Bytes, std::uint64_t>> failing = {
        {with_material, model_size + 50'000},
        {korvel_testkit::skp::package(large_model(raw_record(519, 90, {}))), 1 << 26},
        {korvel_testkit::skp::package(large_model(box(502, {raw_record(9, 100, {})}))), 1 << 26},
        {korvel_testkit::skp::package(large_model(deep)), 1 << 26},
        {damaged_crc, 1 << 26},
        {good, 200'000},
    };
    for (const auto& [file, budget] : failing) {
        const std::string serial = outcome(file, 1, budget);
        EXPECT_TRUE(serial.starts_with("failure: ")) << serial;
        EXPECT_EQ(outcome(file, 0, budget), serial);
    }
}

// Definitions large enough to be read ahead on helpers: the model and every failure are those
// of the reading on one thread, the first failure in reading order winning.
TEST(SkpStreamedModel, DefinitionsReadAheadAsInOrder) {
    const Bytes layers = box(15001, {box(15500, {rec(15501, "Walls"), identity(7)})});
    const Bytes good = korvel_testkit::skp::package(large_model({}, 5000, layers));
    const std::string one = outcome(good, 1);
    EXPECT_TRUE(one.starts_with("definitions 400")) << one;
    EXPECT_TRUE(one.ends_with("layers 1:Layer0 7:Walls, dimensions")) << one;
    EXPECT_EQ(outcome(good, 0), one);
    EXPECT_EQ(outcome(good, 3), one);

    // A definition number given twice keeps the later one; a second model record adds to the
    // entities the first one gave.
    const Bytes twice = korvel_testkit::skp::package(large_model({}, 5000, {}, 1 + 300 * 100));
    EXPECT_TRUE(outcome(twice, 1).starts_with("definitions 399")) << outcome(twice, 1);
    EXPECT_EQ(outcome(twice, 0), outcome(twice, 1));
    const Bytes second_model = korvel_testkit::skp::package(large_model(box(502, {instance(90'000, "", 1), rec(77, pattern(5000))}), 5000));
    EXPECT_TRUE(outcome(second_model, 1).find("root instances 401") != std::string::npos) << outcome(second_model, 1);
    EXPECT_EQ(outcome(second_model, 0), outcome(second_model, 1));

    // Dimensions whose ends are vertices of two definitions: their ends gathered beside the walk.
    const auto end_at = [](std::uint64_t vertex) { return box(21000, {box(21003, {box(21500, {rec(21501, num(vertex, 4))})})}); };
    const Bytes measured = korvel_testkit::skp::package(
        large_model(box(23500, {rec(23501, end_at(1 + 250 * 100 + 2)), rec(23502, end_at(1 + 399 * 100 + 1))}), 5000));
    const std::string with_dimensions = outcome(measured, 1);
    EXPECT_TRUE(with_dimensions.ends_with("dimensions 10.000000/10.000000/250.000000 10.000000/0.000000/0.000000")) << with_dimensions;
    EXPECT_EQ(outcome(measured, 0), with_dimensions);

    // A placement too short to read, and an integer too long, inside a late definition; the
    // record budget running out at a definition in the middle and at the last record.
    const Bytes short_placement = korvel_testkit::skp::package(large_model({}, 5000, instance(80'000, "", 1, std::vector<double>(12, 1.0))));
    const Bytes long_number = korvel_testkit::skp::package(large_model({}, 5000, box(15001, {box(15500, {rec(15501, "L"), box(1500, {rec(1502, pattern(9))})})})));
    std::uint64_t all_nodes = 0;
    {
        const auto header = korvel_skp::header::read_header(good).value();
        for (std::uint64_t nodes = 1 << 12;; nodes *= 2) {
            zip::ExtractionBudget extraction{{}, 1 << 26, nodes};
            extraction.threads = 1;
            if (korvel_skp::decode::decode_model(header, extraction)) {
                // Halving down to the least that reads the model.
                std::uint64_t low = nodes / 2, high = nodes;
                while (high - low > 1) {
                    const std::uint64_t mid = (low + high) / 2;
                    zip::ExtractionBudget again{{}, 1 << 26, mid};
                    again.threads = 1;
                    (korvel_skp::decode::decode_model(header, again) ? high : low) = mid;
                }
                all_nodes = high;
                break;
            }
        }
    }
    EXPECT_EQ(outcome(good, 0, 1 << 26, all_nodes), one);
    const std::vector<std::pair<Bytes, std::uint64_t>> failing = {
        {short_placement, 16'000'000},
        {long_number, 16'000'000},
        {good, all_nodes / 2},
        {good, all_nodes - 1},
    };
    for (const auto& [file, nodes] : failing) {
        const std::string serial = outcome(file, 1, 1 << 26, nodes);
        EXPECT_TRUE(serial.starts_with("failure: ")) << serial;
        EXPECT_EQ(outcome(file, 0, 1 << 26, nodes), serial);
    }
}

TEST(SkpStreamedModel, CancelledWhileTheRecordsAreRead) {
    const Bytes file = korvel_testkit::skp::package(large_model());
    const auto header = korvel_skp::header::read_header(file).value();
    // The worker never asks the caller's question: past the members before the records it is
    // asked once per root record, and the reading ends as a reading on one thread ends there.
    int asked = 0;
    zip::ExtractionBudget extraction{[&asked] { return ++asked > 20; }, 1 << 26};
    const auto model = korvel_skp::decode::decode_model(header, extraction);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error()->text(), std::string(korvel_skp::decode::texts::records_cancelled) + " | stage=tlv_walk");
    EXPECT_EQ(asked, 21);
}

}  // namespace
}  // namespace streamed_model_test
