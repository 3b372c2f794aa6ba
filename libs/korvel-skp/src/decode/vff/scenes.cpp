// Cameras and the saved scenes of a packaged model.

#include <algorithm>

#include "korvel_base/bytes.hpp"
#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/shadow.hpp"

namespace korvel_skp::decode::vff {

namespace {

using korvel_base::bytes::le32;
using korvel_base::bytes::le64;
using records::child_entries;
using records::first_of;

// Takes a null entry so that the result of `first_of` can be passed straight in. The payload must
// be exactly three little-endian doubles.
std::optional<Point3> point_of(const records::Entry* entry) {
    if (!entry || entry->payload.size() != 24) return std::nullopt;
    const Bytes p = entry->payload;
    return Point3{std::bit_cast<double>(le64(p, 0)), std::bit_cast<double>(le64(p, 8)), std::bit_cast<double>(le64(p, 16))};
}

// The sizes are compared first because this form of `std::equal` trusts the second range to be as
// long as the first.
bool same_bytes(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// Builds a page from the children it finds and leaves the other fields at their defaults. A
// payload that is empty or malformed gives no page at all.
std::optional<ScenePage> read_scene(Bytes payload, const std::optional<Bytes>& current_key) {
    const auto d = child_entries(payload);
    if (d.empty()) return std::nullopt;
    ScenePage page;
    if (const auto* identity = first_of(d, 28500)) {
        const auto e = child_entries(identity->payload);
        if (const auto* name = first_of(e, 28501)) page.name = records::text_of(name->payload);
        if (const auto* key_holder = first_of(e, 1500); key_holder && current_key) {
            // The list has a name because `first_of` returns a pointer into it. The payloads view
            // the input and do not depend on the list.
            const auto keys = child_entries(key_holder->payload);
            if (const auto* key = first_of(keys, 1502)) page.selected = same_bytes(key->payload, *current_key);
        }
    }
    if (const auto* holder = first_of(d, 29002)) {
        const auto cameras = child_entries(holder->payload);
        if (const auto* camera_entry = first_of(cameras, 13500)) {
            const SceneCamera camera = read_camera(camera_entry->payload);
            page.eye = camera.eye;
            page.target = camera.target;
            page.up = camera.up;
            page.field_of_view = camera.field_of_view;
            page.camera_value = camera.extent;
            page.parallel = camera.orthographic;
        }
    }
    // Missing or short flags count as zero, so the optional parts below are read as switched off.
    std::uint32_t flags = 0;
    if (const auto* f = first_of(d, 29001); f && f->payload.size() >= 4) flags = le32(f->payload, 0);
    if (flags & 0x40) {
        const auto* list = first_of(d, 29009);
        // With the bit set but no 29009 record, an empty list is stored.
        page.extra_refs = list ? read_id_list(list->payload) : std::vector<std::uint64_t>{};
    }
    // The presence of 29019 is what makes the page carry an environment. 29018 only supplies the
    // number, and without a usable one the page records an environment that has no id.
    if (first_of(d, 29019)) {
        const auto* value = first_of(d, 29018);
        if (value && !value->payload.empty() && value->payload.size() <= 8)
            page.environment = records::le_number(value->payload);
        else
            page.environment = EnvironmentWithoutId{};
    }
    if (const auto* shadow = first_of(d, 29006)) page.shadow_time = shadow::read_shadow_info(shadow->payload);
    // Either of the two upper bits overrides 0x10: flags 0x90 set the first field and clear the
    // second, while 0x10 alone sets both.
    if (flags & 0x180) {
        page.object_refs_first = (flags & 0x80) != 0;
        page.object_refs_second = (flags & 0x100) != 0;
    } else {
        page.object_refs_first = page.object_refs_second = (flags & 0x10) != 0;
    }
    if (const auto* list = first_of(d, 29003)) page.object_refs = read_id_list(list->payload);
    if (const auto* list = first_of(d, 29008)) page.hidden_layers = read_id_list(list->payload);
    return page;
}

}  // namespace

// Each field is set only when its record has the expected size, so one bad field does not spoil
// the others. A malformed payload yields no entries and thus a default camera.
SceneCamera read_camera(Bytes payload) {
    const auto entries = child_entries(payload);
    SceneCamera camera;
    camera.eye = point_of(first_of(entries, 13501));
    camera.target = point_of(first_of(entries, 13502));
    camera.up = point_of(first_of(entries, 13503));
    if (const auto* fov = first_of(entries, 13508); fov && fov->payload.size() == 8)
        camera.field_of_view = std::bit_cast<double>(le64(fov->payload, 0));
    if (const auto* projection = first_of(entries, 13506); projection && !projection->payload.empty())
        camera.orthographic = projection->payload[0] == 0;
    if (const auto* extent = first_of(entries, 13507); extent && extent->payload.size() == 8)
        camera.extent = std::bit_cast<double>(le64(extent->payload, 0));
    return camera;
}

// Each number follows a byte giving its length. The bytes 02 34 12 01 05 give 0x1234 and then 5. A
// length of zero, above eight or past the end stops the reading, and the numbers before it are
// kept.
std::vector<std::uint64_t> read_id_list(Bytes payload) {
    std::vector<std::uint64_t> ids;
    while (!payload.empty()) {
        const std::size_t n = payload[0];
        if (n == 0 || n > 8 || payload.size() - 1 < n) break;
        ids.push_back(korvel_base::bytes::le_uint(payload.subspan(1, n)));
        payload = payload.subspan(1 + n);
    }
    return ids;
}

// Accepts a null record and returns an empty list. Scenes are taken from 28000 groups, then their
// 28001 lists, then 29000 records, in input order.
std::vector<ScenePage> read_scenes(const VffNode* record) {
    std::vector<ScenePage> scenes;
    if (!record) return scenes;
    for (const auto& group : child_entries(record->payload)) {
        if (group.type != 28000 || group.payload.empty()) continue;
        const auto b = child_entries(group.payload);
        std::optional<Bytes> current_key;
        // Found before the lists are read, so the current scene is recognised wherever the key
        // stands in the group. Each group has its own key.
        if (const auto* key = first_of(b, 28002)) current_key = key->payload;
        for (const auto& list : b) {
            if (list.type != 28001) continue;
            for (const auto& scene : child_entries(list.payload))
                if (scene.type == 29000 && !scene.payload.empty())
                    if (auto page = read_scene(scene.payload, current_key)) scenes.push_back(std::move(*page));
        }
    }
    return scenes;
}

}  // namespace korvel_skp::decode::vff
