/*
 * Supplies what tests of resident models need: memory reservations that can be refused on demand,
 * a texture preparer that records what it was given, a checker for the rules a finished model must
 * keep, and a small payload with a matching package. A reservation and its leases work on one
 * shared set of counters, which a lease corrects when it shrinks or is destroyed. The payload and
 * the package refer to the same objects through equal id numbers, so those numbers must change
 * together.
 */
#include "korvel_testkit/resident_model.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace korvel_testkit::resident {

namespace model = korvel_vuve::model;

// Shared by the reservation and each lease it hands out, so a lease may outlive the reservation
// and still give its bytes back.
struct LimitedReservation::State {
    std::uint64_t limit = UINT64_MAX;
    std::uint64_t held = 0;
    // Highest value held has reached; releasing bytes does not lower it.
    std::uint64_t peak = 0;
    // Position in requests, from 0, of the one request to refuse whatever its size.
    std::optional<std::size_t> refused;
    // Sizes asked for, refused ones included, in order of arrival.
    std::vector<std::uint64_t> requests;
};

namespace {

// The bytes of one lease. They are added to held by reserve before this object is made, and the
// destructor takes off what is left.
class Held final : public model::ModelLease::Holding {
public:
    Held(std::shared_ptr<LimitedReservation::State> state, std::uint64_t bytes) : state_(std::move(state)), bytes_(bytes) {}
    ~Held() override { state_->held -= bytes_; }
    std::uint64_t host_bytes() const override { return bytes_; }
    // Shrinking from 100 to 60 gives back 40 now, and the destructor gives back the other 60.
    // Bytes_ has to follow each reduction, or the same bytes would be returned twice. The same
    // size is accepted and changes nothing.
    korvel_vuve::VuveResult<void> reduce(std::uint64_t bytes) override {
        if (bytes > bytes_) return korvel_vuve::fail(korvel_vuve::VuveErrorKind::Internal, "test lease cannot grow");
        state_->held -= bytes_ - bytes;
        bytes_ = bytes;
        return {};
    }

private:
    std::shared_ptr<LimitedReservation::State> state_;
    std::uint64_t bytes_;
};

bool finite(const std::array<double, 3>& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Low byte first: 0x3C00 is stored as 00 3C. Two bytes are written, so at may be 6 at most.
void put_half(std::array<std::uint8_t, 8>& bytes, std::size_t at, std::uint16_t half) {
    bytes[at] = static_cast<std::uint8_t>(half & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(half >> 8);
}

}  // namespace

LimitedReservation::LimitedReservation(std::uint64_t limit) : state_(std::make_shared<State>()) { state_->limit = limit; }

korvel_vuve::VuveResult<model::ModelLease> LimitedReservation::reserve(std::uint64_t host_bytes) {
    State& s = *state_;
    const std::size_t index = s.requests.size();
    // Logged before the decision, so a refused request also uses up an index.
    s.requests.push_back(host_bytes);
    // Subtracting from the limit avoids the overflow that held + host_bytes could have. With limit
    // 100 and 70 held, 30 more passes and 40 is refused, as 100 - 40 is less than 70. An unset
    // refused equals no index.
    if (s.refused == index || host_bytes > s.limit || s.limit - host_bytes < s.held)
        return korvel_vuve::fail(korvel_vuve::VuveErrorKind::ResourceLimit, refusal_text(host_bytes));
    s.held += host_bytes;
    s.peak = std::max(s.peak, s.held);
    return model::ModelLease(std::make_unique<Held>(state_, host_bytes));
}

// Affects later requests only. Leases already given stay, even if they exceed the new limit; until
// enough is released, further requests are refused.
void LimitedReservation::set_limit(std::uint64_t limit) { state_->limit = limit; }
void LimitedReservation::refuse_request(std::size_t index) { state_->refused = index; }
std::uint64_t LimitedReservation::held() const { return state_->held; }
std::uint64_t LimitedReservation::peak() const { return state_->peak; }
const std::vector<std::uint64_t>& LimitedReservation::requests() const { return state_->requests; }

std::string LimitedReservation::refusal_text(std::uint64_t bytes) {
    return "test reservation refused " + std::to_string(bytes) + " bytes";
}

korvel_vuve::VuveResult<std::vector<model::SharedTextureImage>> TaggingPreparer::prepare(
    std::span<const model::TexturePreparationEntry> entries) {
    // Counted before the failure check, so calls that fail show up too. A failure that is set
    // stays set and is returned on each call.
    calls.push_back(entries.size());
    if (failure) return std::unexpected(*failure);
    std::vector<model::SharedTextureImage> images;
    for (const model::TexturePreparationEntry& entry : entries) {
        // The payload is copied into the tag, so a test can look at it after the caller's buffer
        // is gone.
        PreparedFrom from{.texture = entry.texture,
                          .direct_texture = entry.direct_texture,
                          .width = entry.width,
                          .height = entry.height,
                          .mip_offsets = entry.mip_offsets,
                          .levels = entry.source.levels.size(),
                          .payload = Bytes(entry.payload.begin(), entry.payload.end())};
        // The number keeps rising across calls, which tells images of different calls apart.
        images.push_back(std::make_shared<TaggedImage>(made++, std::move(from)));
    }
    return images;
}

// Returns one text for each broken rule instead of stopping at the first; an empty result means
// that the model passed. Bad indexes are reported and not followed, so a damaged model can be
// checked to the end.
std::vector<std::string> invariant_faults(const model::ResidentModel& m) {
    std::vector<std::string> faults;
    const auto fault = [&faults](std::string text) { faults.push_back(std::move(text)); };
    std::uint64_t triangles = 0;
    for (std::size_t d = 0; d < m.definitions.size(); ++d) {
        const model::ModelDefinition& def = m.definitions[d];
        const std::string name = "definition " + std::to_string(d);
        const std::size_t n = def.positions.size();
        // Normals and texture coordinates are all or nothing: none, or one per position.
        if (!def.normals.empty() && def.normals.size() != n) fault(name + ": partial normals");
        if (!def.uvs.empty() && def.uvs.size() != n) fault(name + ": partial texture coordinates");
        for (const auto& p : def.positions)
            if (!finite(p)) fault(name + ": non-finite position");
        for (const auto& t : def.triangles)
            if (t[0] >= n || t[1] >= n || t[2] >= n) fault(name + ": triangle index out of range");
        // End of the previous range. Ranges must ascend without overlap, but gaps are allowed:
        // after triangles 0 to 1 the next may start at 2 or later, while a start at 1 is a fault.
        std::uint64_t end = 0;
        for (const model::MaterialRange& r : def.material_ranges) {
            if (r.material >= m.appearance.materials.size()) fault(name + ": material out of range");
            if (r.first_triangle < end) fault(name + ": ranges overlap or are unsorted");
            end = r.first_triangle + r.triangle_count;
            if (end > def.triangles.size()) fault(name + ": range past the triangles");
        }
        triangles += def.triangles.size();
    }
    // Counted over all definitions, so a single empty definition is accepted as long as another
    // has triangles.
    if (triangles == 0) fault("no triangles");
    for (const model::ModelInstance& i : m.instances) {
        if (i.definition >= m.definitions.size()) fault("instance " + i.identity.text() + ": definition out of range");
        const auto& t = i.transform;
        for (const auto& row : t)
            for (double v : row)
                if (!std::isfinite(v)) fault("instance " + i.identity.text() + ": non-finite transform");
        // Determinant of the 3 × 3 part, whose sign shows whether the transform flips orientation.
        // A scale of (1, -1, 1) gives -1 and needs mirrored to be 1; zero counts as not mirrored.
        const double det = t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
                           t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                           t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
        if ((det < 0) != (i.mirrored == 1) || i.mirrored > 1) fault("instance " + i.identity.text() + ": mirrored flag");
    }
    if (!finite(m.bounds.min) || !finite(m.bounds.max)) fault("non-finite bounds");
    // Equal ends are fine, as for a model that is flat along one axis.
    for (std::size_t a = 0; a < 3; ++a)
        if (m.bounds.min[a] > m.bounds.max[a]) fault("inverted bounds");
    const auto& materials = m.appearance.materials;
    // Looks for descending neighbours only, so equal identities side by side pass.
    if (!std::is_sorted(materials.begin(), materials.end(),
                        [](const model::ModelMaterial& x, const model::ModelMaterial& y) { return x.identity < y.identity; }))
        fault("materials not sorted by identity");
    for (const model::ModelMaterial& mat : materials)
        if (mat.texture_binding && *mat.texture_binding >= m.appearance.texture_images.size())
            fault("material " + mat.identity.text() + ": texture binding out of range");
    if (m.appearance.notes.size() > model::limits::model_notes) fault("more than 32 notes");
    return faults;
}

// A square whose normal bytes point along +z and whose texture coordinates follow its corners from
// (0, 0) to (1, 1), replacing the marker bytes that sda::square puts there.
sda::Geometry lit_square(float z) {
    sda::Geometry g = sda::square(z);
    // 0 and 1 as half-precision floats.
    constexpr std::uint16_t zero = 0x0000, one = 0x3C00;
    const std::array<std::array<std::uint16_t, 2>, 4> corners = {{{zero, zero}, {one, zero}, {one, one}, {zero, one}}};
    for (std::size_t i = 0; i < 4; ++i) {
        auto& a = g.attributes[i];
        a = {128, 128, 255, 0, 0, 0, 0, 0};
        put_half(a, 4, corners[i][0]);
        put_half(a, 6, corners[i][1]);
    }
    return g;
}

// Levels from largest to smallest, back to back, each side halved down to at least 1. Size 4 × 4
// with 3 levels is 16 + 4 + 1 = 21 texels, or 84 bytes. A texel holds its x, y and level, so a
// reader that takes the wrong place is noticed. Levels must not exceed 32, the width of the
// shifted type.
Bytes rgba_chain(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    Bytes out;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t w = std::max(width >> i, 1u), h = std::max(height >> i, 1u);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                out.push_back(static_cast<std::uint8_t>(x));
                out.push_back(static_cast<std::uint8_t>(y));
                out.push_back(static_cast<std::uint8_t>(i));
                out.push_back(255);
            }
    }
    return out;
}

sda::MaterialSpec textured_material(const sda::Id& id, const sda::Id& texture) {
    sda::MaterialSpec m{.id = id, .texture = texture};
    m.values[0] = m.values[1] = m.values[2] = 0.5f;
    m.word = 0x100;  // flag B: the material has a texture
    return m;
}

std::array<float, 11> placement(std::array<float, 3> scale, std::array<float, 3> angles, std::array<float, 3> move) {
    return {scale[0], scale[1], scale[2], angles[0], angles[1], angles[2], move[0], move[1], move[2], 0, 0};
}

// Pool 1 is stored in blocks and holds both squares; pool 2 is stored raw and holds the texture
// levels. The pools come first because add_geometry looks its pool up and copies its id.
sda::PayloadBuilder standard_payload() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1), .blocked = true});
    b.pools.push_back({.id = sda::id(2), .data = rgba_chain(4, 4, 3)});
    sda::MeshSpec low = b.add_geometry(0, lit_square(0));
    low.ranges = {{.material = sda::id(30), .triangle_count = 2}};
    sda::MeshSpec high = b.add_geometry(0, lit_square(1));
    high.ranges = {{.material = sda::id(31), .triangle_count = 2}};
    // One object placed twice. The second instance is mirrored in y and moved by 5 in x, which
    // brings a negative determinant into the sample.
    b.objects.push_back({.id = sda::id(10),
                         .meshes = {low},
                         .instances = {{.id = sda::id(20)}, {.id = sda::id(21), .values = placement({1, -1, 1}, {}, {5, 0, 0})}}});
    b.objects.push_back({.id = sda::id(11), .meshes = {high}, .instances = {{.id = sda::id(22)}}});
    b.textures.push_back({.id = sda::id(40), .width = 4, .height = 4,
                          .variants = {{.encoding = encoding(5, 3), .pool = sda::id(2)}}});
    // Descriptor 1 makes this an alias of texture 40 without pixels of its own. Material 30 names
    // the alias, so reaching its pixels takes the path 41, 40, pool 2.
    b.textures.push_back({.id = sda::id(41), .descriptor = 1, .width = 2, .height = 2, .alias_source = sda::id(40)});
    b.materials.push_back(textured_material(sda::id(30), sda::id(41)));
    b.materials.push_back({.id = sda::id(31)});
    return b;
}

std::function<Bytes(const std::string&)> standard_package() {
    // The elements carry the numbers of payload instances 22 and 20; instance 21 has no element
    // here.
    return [](const std::string& id) {
        mdp::MdpBuilder package;
        package.model({.id = id,
                       .background = "1",
                       .home_view = mdp::home_view(R"(perspective="1" sunAzimuth="10" sunAltitude="20")",
                                                   R"(x="1" y="2" z="3")", R"(x="0" y="0" z="0")")});
        package.element({.id = vuve::guid_text(22), .type = "ROOM"});
        package.element({.id = vuve::guid_text(20), .type = "WIND"});
        return package.build();
    };
}

}  // namespace korvel_testkit::resident
