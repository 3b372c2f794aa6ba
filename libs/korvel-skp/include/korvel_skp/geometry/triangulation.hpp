#pragma once
// Faces into triangles. A face is an outer loop and holes of vertex identifiers with the face's
// normal; triangles are triples of identifiers, so meshes can share vertices between them.
// Triangles and quads are split directly; everything else is projected onto the face's plane
// and cut into ears after its holes are bridged into the outer loop.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "korvel_skp/decode/id_map.hpp"
#include "korvel_skp/geometry/entity_lookup.hpp"

namespace korvel_skp::geometry {

using Point3 = std::array<double, 3>;
using Triangle = std::array<std::uint64_t, 3>;

// A loop vertex in plane coordinates.
struct PlanePoint {
    std::uint64_t id = 0;
    double x = 0;
    double y = 0;
};

// Ear clipping of an outer loop (the first) with holes (the others), either winding. The
// triangles wind counter-clockwise in the plane. Collinear, repeated, self-touching and
// degenerate loops end the cutting early: what was cut by then is returned.
std::vector<Triangle> ear_clip(const std::vector<std::vector<PlanePoint>>& loops);

// The plane axes of the general case: u from the normal and a reference axis, v = n x u.
std::pair<Point3, Point3> plane_axes(const Point3& normal);

// The working lists of the cut (plane points, the ring of nodes and its bounds), kept by whoever
// cuts many faces in turn so that their room is reused from face to face.
class FaceCutRoom {
public:
    FaceCutRoom();
    ~FaceCutRoom();
    FaceCutRoom(const FaceCutRoom&) = delete;
    FaceCutRoom& operator=(const FaceCutRoom&) = delete;

    struct Lists;
    Lists& lists() { return *lists_; }

private:
    std::unique_ptr<Lists> lists_;
};

// The triangles of one face with the given loops (outer first), positions and normal.
std::vector<Triangle> triangulate_face(const decode::IdMap<Point3>& vertices,
                                       const std::vector<std::vector<std::uint64_t>>& loops, const Point3& normal);
// The same through a view of the vertex table, for many faces of one table, into `out`, whose
// room is reused from face to face as the cut's lists are in `room`.
void triangulate_face_into(const EntityView<Point3>& vertices, const std::vector<std::vector<std::uint64_t>>& loops,
                           const Point3& normal, std::vector<Triangle>& out, FaceCutRoom& room);

}  // namespace korvel_skp::geometry
