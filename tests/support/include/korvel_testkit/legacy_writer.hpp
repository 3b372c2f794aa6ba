#pragma once
// Fixture writer for the object archive of older .skp files. It numbers slots the way the
// archive's writer does: a class record takes a slot the first time a class appears and its
// object the next; an object of a known class takes one slot after a class reference; an
// object's contents are numbered after it; back-references carry the slot as their tag. Tags
// are written in their 16-bit form, or in the 0x7FFF form when asked (or when they do not fit).
//
// Every class the reader knows has a writer below, laid out for the file version given to the
// writer, so that one graph can be written for versions 3, 4, 5, 6, 8 and 13 to 20.
//
//     Writer w(17, 5);                      // version 17, first slot 5
//     const auto a = vertex(w, {0, 0, 0});  // class record at 5, the vertex at 6
//     const auto b = vertex(w, {1, 0, 0});  // class reference, the vertex at 7
//     edge(w, Ref::to(a), Ref::to(b));      // back-references 6 and 7

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::legacy {

using Point = std::array<double, 3>;

class Writer {
public:
    explicit Writer(int version, std::uint64_t slot_base = 1) : version_(version), next_(slot_base) {}

    int version() const { return version_; }
    std::uint64_t next_slot() const { return next_; }
    std::optional<std::uint64_t> class_slot(std::string_view name) const;
    const Bytes& bytes() const { return out_; }
    std::size_t size() const { return out_.size(); }
    // Write every tag, class references and back-references alike, in the 0x7FFF form.
    bool wide_tags = false;

    Writer& u8(std::uint8_t v);
    Writer& u16(std::uint16_t v);
    Writer& u32(std::uint32_t v);
    Writer& u64(std::uint64_t v);
    Writer& f64(double v);
    Writer& point(const Point& p);
    Writer& raw(const Bytes& bytes);
    Writer& zeros(std::size_t n);
    // A marked UTF-16 string (FF FE FF, the length in 1, 3 or 7 bytes, the code units).
    Writer& string(std::string_view utf8);

    Writer& null_ref();
    Writer& back_ref(std::uint64_t slot);
    // A class record (the first time) or a class reference, and the slot of the new object.
    std::uint64_t begin(std::string_view class_name, std::uint16_t schema = 1);
    // The writer numbered objects that the reader does not read (those inside texts).
    void skip_slots(std::uint64_t n) { next_ += n; }

private:
    void tag(std::uint64_t value, bool class_reference);
    int version_;
    std::uint64_t next_;
    std::map<std::string, std::uint64_t, std::less<>> classes_;
    Bytes out_;
};

// A reference to write: nothing, a back-reference to an object written before, or a new object
// written in place by the function.
struct Ref {
    enum class Kind { Null, Back, New } kind = Kind::Null;
    std::uint64_t slot = 0;
    std::function<std::uint64_t(Writer&)> make;

    static Ref none() { return {}; }
    static Ref to(std::uint64_t slot) { return {Kind::Back, slot, {}}; }
    static Ref make_new(std::function<std::uint64_t(Writer&)> f) { return {Kind::New, 0, std::move(f)}; }
};
// Writes the reference; the slot it stands for (0 for none).
std::uint64_t write_ref(Writer& w, const Ref& ref);

// The header every entity starts with: the attribute container reference and, after version
// 16, a flags byte with one further byte per set bit.
void entity_header(Writer& w, const Ref& container = Ref::none(), std::uint8_t flags = 0);

// The drawing-element header: material, three element bytes and the layer's tag.
struct Drawbase {
    std::uint16_t material = 0;
    std::uint8_t a = 0, b = 0, c = 0;
    std::uint16_t layer_tag = 0;
};
void drawbase(Writer& w, const Drawbase& d = {});

std::uint64_t vertex(Writer& w, const Point& p);
std::uint64_t edge(Writer& w, const Ref& start, const Ref& end, const Ref& curve = Ref::none(), const Drawbase& d = {});
struct UseSpec {
    Ref edge;
    bool reversed = false;
    std::optional<std::uint64_t> parent_tag;  // the loop's slot unless given
};
std::uint64_t loop(Writer& w, const std::vector<UseSpec>& uses);
struct FaceSpec {
    Ref container;
    Drawbase drawbase;
    std::array<double, 4> plane{0, 0, 1, 0};
    std::vector<std::vector<UseSpec>> loops;
    std::uint16_t back_material = 0;
};
std::uint64_t face(Writer& w, const FaceSpec& f);

struct TextureSpec {
    Bytes bitmap;                 // stored in place before version 6, as a CDib object after
    double width = 1, height = 1;
    std::string name = "t.png";
    std::array<std::uint8_t, 3> color{1, 2, 3};
    std::uint32_t alt_mode = 0;   // 2 sets texture_alt_mode
    std::uint32_t mode = 0;       // 1 sets texture_mode
    std::optional<double> opacity;
    std::size_t size_gap = 16;    // bytes from the size block's start to its string (16, or 20 after 4 spare bytes)
};
struct LayerSpec {
    std::string name = "Layer0";
    std::uint8_t byte_a = 1;
    std::array<std::uint8_t, 3> color{136, 136, 136};
    std::optional<TextureSpec> texture;
    Ref container;
};
std::uint64_t layer(Writer& w, const LayerSpec& l);
struct MaterialSpec {
    std::string name = "Red";
    std::array<std::uint8_t, 4> color{255, 0, 0, 255};
    std::optional<double> opacity = 1.0;
    std::optional<TextureSpec> texture;
};
std::uint64_t material(Writer& w, const MaterialSpec& m);
std::uint64_t dib(Writer& w, const Bytes& bitmap);
std::uint64_t font(Writer& w, std::string_view name = "Arial");
std::uint64_t camera(Writer& w);
std::uint64_t curve(Writer& w);
std::uint64_t arc_curve(Writer& w, const std::array<double, 14>& values);
std::uint64_t relationship(Writer& w, std::uint16_t first_tag = 0, std::uint16_t second_tag = 0);
std::uint64_t thumbnail(Writer& w);
struct AttributeSpec {
    std::string key;
    std::uint8_t type_code;
    Bytes value;  // the stored form of that type
};
std::uint64_t attribute_named(Writer& w, std::string_view name, const std::vector<AttributeSpec>& entries);
std::uint64_t attribute_container(Writer& w, const std::vector<std::pair<std::string, std::vector<AttributeSpec>>>& dictionaries);
std::uint64_t face_texture_coords(Writer& w, const std::array<double, 9>& front, const std::array<double, 9>& back,
                                  bool front_textured, bool back_textured);
std::uint64_t image(Writer& w, const Ref& definition, const std::array<double, 12>& transform, const Bytes& guid);
std::uint64_t instance(Writer& w, std::string_view class_name, const Ref& definition, const std::array<double, 13>& transform,
                       std::string_view name, const Ref& container = Ref::none());
struct DefinitionSpec {
    std::vector<Ref> layers;
    std::function<void(Writer&)> entities;  // writes the entities
    std::uint32_t entity_count = 0;
    Bytes guid = Bytes(16, 0xAB);
    std::string name = "Definition";
    std::uint8_t flags = 0;    // the byte 9 before the thumbnail (bits 0 and 1)
    bool flag_c = false;       // the u32 1 just before the thumbnail
};
std::uint64_t definition(Writer& w, const DefinitionSpec& d);
std::uint64_t text(Writer& w, std::string_view value, std::uint8_t delimiter_byte = 5);
struct EndSpec {
    std::uint32_t attached = 1;
    Point point{};
    std::uint16_t reference_tag = 0;
    std::function<void(Writer&)> connection;  // the end's connection record; an empty one when unset
};
std::uint64_t dimension(Writer& w, std::string_view value, const EndSpec& first, const EndSpec& second, const Point& first_axis,
                        const Point& second_axis, std::uint32_t offset_mode, double scale);
std::uint64_t construction_line(Writer& w, const Point& p, const Point& d, double t1, double t2, std::size_t trailer);
std::uint64_t construction_point(Writer& w, const Point& p);
std::uint64_t section_plane(Writer& w, const std::array<double, 4>& plane, std::string_view name, std::string_view second,
                            const Ref& leading = Ref::none());

// An empty connection record (no leading reference, two empty paths).
void empty_connection(Writer& w);

}  // namespace korvel_testkit::legacy
