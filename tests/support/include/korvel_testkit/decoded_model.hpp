#pragma once
// A builder of decoded SketchUp models, so that the stages after decoding are tested without
// file bytes: faces from loops of points (vertices and edges shared by position within an
// entity set, edge uses pointing the way the loop runs), loose edges, instances with transforms
// and dictionaries, materials with image bytes, layers, scenes and styles.
//
//     ModelBuilder m;
//     auto& leg = m.definition(12, "Leg");
//     SetBuilder(leg.entities).face({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}});
//     m.instance(m.model.root.entities, 12).name = "Front leg";

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::decoded {

using korvel_skp::decode::DecodedFace;
using korvel_skp::decode::DecodedModel;
using korvel_skp::decode::DefinitionRecord;
using korvel_skp::decode::EntitySet;
using korvel_skp::decode::InstanceRecord;
using korvel_skp::decode::Point3;

struct FaceSpec {
    std::vector<std::vector<Point3>> loops;  // the outer loop first
    Point3 normal{0, 0, 1};
    std::optional<std::uint64_t> front;
    std::optional<std::uint64_t> back;
    std::optional<std::array<double, 9>> front_frame;
    std::optional<std::array<double, 9>> back_frame;
    std::optional<std::uint64_t> layer;
    bool hidden = false;
};

// Adds geometry to one entity set, numbering vertices, edges and faces from `first_id` on.
class SetBuilder {
public:
    explicit SetBuilder(EntitySet& set, std::uint64_t first_id = 1) : set_(set), next_(first_id) {}
    std::uint64_t vertex(const Point3& p);
    // The edge between two vertices, made once whichever way it is asked for.
    std::uint64_t edge(std::uint64_t a, std::uint64_t b);
    // The face's number.
    std::uint64_t face(const FaceSpec& spec);
    std::uint64_t loose_edge(const Point3& a, const Point3& b) { return edge(vertex(a), vertex(b)); }

private:
    EntitySet& set_;
    std::uint64_t next_;
    std::map<Point3, std::uint64_t> vertices_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> edges_;
};

// The thirteen raw words of a placement: rows of the 3 x 3 part, the translation (inches) and
// the uniform factor.
std::vector<std::uint64_t> transform_words(const std::vector<double>& values);

struct MaterialSpec {
    std::string name = "Red";
    std::array<std::uint32_t, 4> color{200, 0, 0, 255};
    double opacity = 1.0;  // kept in the record's `transparency`: 1 is opaque
    std::optional<Bytes> image;
    std::string texture_name = "t.png";
    double scale_x = 1, scale_y = 1;
    bool colorized = false;
    std::uint32_t colorize_type = 0;
    std::optional<float> roughness;
    std::optional<float> metalness;
};

struct ModelBuilder {
    DecodedModel model;

    DefinitionRecord& definition(std::uint64_t number, std::string name);
    InstanceRecord& instance(EntitySet& set, std::optional<std::uint64_t> definition);
    // The material's number in the name table; its record goes to the first material table.
    std::uint64_t material(std::uint64_t number, const MaterialSpec& spec);
    // A layer of the layer table, also entered in the layer order.
    void layer(std::uint64_t number, std::string name);
};

// The first bytes of a PNG (signature and IHDR) and of a baseline JPEG (start and frame marker).
Bytes png_header(std::uint32_t width, std::uint32_t height);
Bytes jpeg_header(std::uint16_t width, std::uint16_t height);

}  // namespace korvel_testkit::decoded
