#pragma once
// Embree 3 over a list of triangles (anything with corners `a`, `b` and `c` of three floats), on
// one thread as the program's own builds run, for the benchmarks that trace the same rays through
// both. Construction builds and commits the scene.
#include <embree3/rtcore.h>

#include <cstddef>
#include <limits>
#include <vector>

namespace korvel_bench {

struct EmbreeScene {
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = nullptr;

    template <class Triangle>
    explicit EmbreeScene(const std::vector<Triangle>& t) {
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                     RTC_FORMAT_FLOAT3, 3 * sizeof(float), t.size() * 3));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                       RTC_FORMAT_UINT3, 3 * sizeof(unsigned), t.size()));
        for (std::size_t i = 0; i < t.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                const auto& c = k == 0 ? t[i].a : k == 1 ? t[i].b : t[i].c;
                for (int axis = 0; axis < 3; ++axis) vertices[(i * 3 + k) * 3 + axis] = c[axis];
                indices[i * 3 + k] = static_cast<unsigned>(i * 3 + k);
            }
        }
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
    ~EmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;
};

// Embree's ray from `origin` along `direction` (as it is, not made unit), met between `near` and
// `far`, every geometry's mask.
template <class Point>
RTCRay embree_ray(const Point& origin, const Point& direction, float far, float near = 0) {
    RTCRay r{};
    r.org_x = origin[0];
    r.org_y = origin[1];
    r.org_z = origin[2];
    r.dir_x = direction[0];
    r.dir_y = direction[1];
    r.dir_z = direction[2];
    r.tnear = near;
    r.tfar = far;
    r.mask = ~0u;
    return r;
}

// The same with room for the hit, none yet.
template <class Point>
RTCRayHit embree_ray_hit(const Point& origin, const Point& direction, float far, float near = 0) {
    RTCRayHit rh{};
    rh.ray = embree_ray(origin, direction, far, near);
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    return rh;
}

}  // namespace korvel_bench
