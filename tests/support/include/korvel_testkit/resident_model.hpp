#pragma once
// Test doubles of the services resident model loaders are given (a reservation with a settable
// limit that tells what is still held, a texture preparer that gives one tagged image per entry,
// a progress log), the check of every invariant a resident model promises, and small SDA model
// fixtures: lit geometry and textures stored as plain pixel chains.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/model/resident.hpp"

namespace korvel_testkit::resident {

// Leases up to a limit of bytes held at once; every request is logged. A refused request gives
// ResourceLimit "test reservation refused N bytes". Leases may outlive the reservation.
class LimitedReservation final : public korvel_vuve::model::MemoryReservation {
public:
    explicit LimitedReservation(std::uint64_t limit = UINT64_MAX);
    korvel_vuve::VuveResult<korvel_vuve::model::ModelLease> reserve(std::uint64_t host_bytes) override;

    void set_limit(std::uint64_t limit);
    // Refuses the request with this zero-based number, whatever the limit.
    void refuse_request(std::size_t index);
    std::uint64_t held() const;
    std::uint64_t peak() const;
    const std::vector<std::uint64_t>& requests() const;

    static std::string refusal_text(std::uint64_t bytes);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// What a tagged image was made of.
struct PreparedFrom {
    korvel_vuve::model::ModelGuid texture;
    korvel_vuve::model::ModelGuid direct_texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<std::uint32_t, 2>> mip_offsets;
    std::size_t levels = 0;
    Bytes payload;
    bool operator==(const PreparedFrom&) const = default;
};

class TaggedImage final : public korvel_vuve::model::TextureImage {
public:
    TaggedImage(std::uint64_t tag, PreparedFrom from) : TextureImage(from.texture), tag(tag), from(std::move(from)) {}
    std::uint64_t tag;  // counts the images the preparer made, from 0
    PreparedFrom from;
};

// One tagged image per entry, or the failure it was told to give.
class TaggingPreparer final : public korvel_vuve::model::TexturePreparer {
public:
    korvel_vuve::VuveResult<std::vector<korvel_vuve::model::SharedTextureImage>> prepare(
        std::span<const korvel_vuve::model::TexturePreparationEntry> entries) override;

    std::optional<korvel_vuve::VuveError> failure;
    std::vector<std::size_t> calls;  // the number of entries of each call
    std::uint64_t made = 0;
};

class ProgressLog final : public korvel_vuve::model::ProgressReporter {
public:
    void report(std::uint8_t stage, std::uint64_t done, std::uint64_t total) override {
        reports.emplace_back(stage, done, total);
    }
    std::vector<std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>> reports;
};

// What breaks the model's promises, one text per fault; empty for a sound model.
std::vector<std::string> invariant_faults(const korvel_vuve::model::ResidentModel& model);

// A unit square at height z with usable normals (0, 0, 1) and texture coordinates at its corners.
sda::Geometry lit_square(float z = 0);
// Encoding code `low` with `levels` in its high byte.
constexpr std::uint16_t encoding(std::uint8_t low, std::uint8_t levels) {
    return static_cast<std::uint16_t>(levels << 8 | low);
}
// A plain RGBA8 chain of `levels` levels of width × height (encoding 5): the texel at (x, y) of
// level i holds (x, y, i, 255).
Bytes rgba_chain(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// A material that names `texture` (flag B set), opaque grey.
sda::MaterialSpec textured_material(const sda::Id& id, const sda::Id& texture);

// Placement values: scale, three angles, translation, and the two reserved zeros.
std::array<float, 11> placement(std::array<float, 3> scale, std::array<float, 3> angles, std::array<float, 3> move);

// The loader tests' standard model: object 10 (a square at z 0) placed as 20 and, mirrored and
// moved by (5, 0, 0), as 21; object 11 (a square at z 1) placed as 22, a room. Material 30 shows
// texture 41, an alias of the 2 × 2 corner of texture 40 (4 × 4 RGBA pixels, three levels, in
// pool 2); material 31 is plain. The geometry is in blocked pool 1.
sda::PayloadBuilder standard_payload();
// Its metadata package for the model's GUID: background 1 (black), a home view at (1, 2, 3), and
// element documents for 22 (a room) and 20 (a window).
std::function<Bytes(const std::string&)> standard_package();

}  // namespace korvel_testkit::resident
