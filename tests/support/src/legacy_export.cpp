/*
 * Writes a synthetic legacy model export with its table of offsets, packs both into a store and a
 * project, and supplies spools that hold such an export in RAM or in a file. measure works out the
 * positions from the description alone; write then emits the bytes and stops if the two disagree
 * at a checkpoint. The spools take appended bytes up to a declared length, accept seal only at
 * exactly that length, and serve reads only from what has been written. Spools creates them by
 * kind and TestServices joins that factory to a memory reservation.
 */
#include "korvel_testkit/legacy_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <stdexcept>

#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace korvel_testkit::legacy_export {

namespace {

using korvel_zres::Error;
using korvel_zres::ErrorKind;

// Byte sizes shared by measure and write. They must agree with the fields write emits, because
// changing one moves every position after it.
constexpr std::uint64_t head_bytes = 850;
constexpr std::uint64_t element_header = 407;
constexpr std::uint64_t mesh_header = 60;
constexpr std::uint64_t texture_header = 172;
constexpr std::uint64_t material_record = 608;
constexpr std::uint64_t offsets_sections = 268;

void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

// 32 bytes per vertex are eight floats: uv, normal and position. With d and e zero, the three
// vertices and indices of triangle take 60 + 96 + 6 = 162 bytes. The tail for e is dropped when
// flag_a is 1. write repeats this tail expression, so the two must change together.
std::uint64_t mesh_size(const Mesh& m) {
    return mesh_header + 32 * m.vertices.size() + 2 * m.indices.size() + 2ull * m.d + (m.flag_a == 1 ? 0 : 8ull * m.e);
}

// Each trailing empty texture costs one more full header and no data.
std::uint64_t texture_size(const Texture& t) { return texture_header + t.data.size() + texture_header * t.trailing_empty; }

// A texture header: a name, a nonzero value (a real texture's), two positive values, zero words.
void texture_head(Bytes& out, std::string_view name, std::uint64_t value) {
    // The name must fit in 128 bytes; the rest of the field stays zero. The parts add up to 128 +
    // 8 + 8 + 28 = 172, the value of texture_header.
    Bytes field(128, 0);
    std::memcpy(field.data(), name.data(), name.size());
    out.insert(out.end(), field.begin(), field.end());
    put_u64(out, value);
    put_f32(out, 1);
    put_f32(out, 1);
    out.resize(out.size() + 28, 0);
}

// The first pass: every position, from the description of the model alone.
Layout measure(const ExportSpec& spec) {
    Layout layout;
    std::uint64_t at = head_bytes;
    layout.tex_anchor = at;
    // Three letters and a 32-bit count. The material section starts the same way, while the
    // element section has two counts and so takes 11. Without textures, elm_anchor is 857 and the
    // first element starts at 868.
    at += 7;
    for (const Texture& t : spec.textures) {
        layout.textures.push_back(at);
        at += texture_size(t);
    }
    layout.elm_anchor = at;
    at += 11;
    for (const Element& e : spec.elements) {
        layout.elements.push_back(at);
        at += element_header;
        for (const Mesh& m : e.meshes) {
            // Mesh positions form one flat list across the elements, and write uses its size as
            // the total mesh count.
            layout.meshes.push_back(at);
            at += mesh_size(m);
        }
    }
    layout.mat_anchor = at;
    at += 7;
    for (std::size_t i = 0; i < spec.materials.size(); ++i) {
        layout.materials.push_back(at);
        at += material_record;
    }
    // Starts at one for the anchor row that opens the section. Elements without a row of their own
    // are not counted.
    std::uint64_t elm_rows = 1 + spec.empty_elm_rows;
    for (const Element& e : spec.elements) elm_rows += e.elm_row ? 1 : 0;
    layout.elm_section = offsets_sections;
    // A section is an 8-byte head plus 8 bytes per row. Two elements with rows make three rows
    // with the anchor, so the materials start at 268 + 8 + 24 = 300; with one material the
    // textures start at 324.
    layout.mat_section = layout.elm_section + 8 + 8 * elm_rows;
    layout.tex_section = layout.mat_section + 8 + 8 * (1 + spec.materials.size());
    return layout;
}

void section(Bytes& out, std::string_view letters, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& rows) {
    out.insert(out.end(), letters.begin(), letters.end());
    out.push_back(1);
    // The count and the offsets are stored in 32 bits, so positions have to stay below 4 GiB.
    put_u32(out, static_cast<std::uint32_t>(rows.size()));
    for (const auto& [id, offset] : rows) {
        put_u32(out, id);
        put_u32(out, static_cast<std::uint32_t>(offset));
    }
}

// Throws logic_error because a mismatch means measure and write have drifted apart, not that the
// description is bad.
void check_at(const Bytes& out, std::uint64_t expected) {
    if (out.size() != expected) throw std::logic_error("legacy export writer: measured and written positions differ");
}

}  // namespace

Mesh triangle(std::uint32_t material, float z) {
    Mesh m;
    m.material = material;
    // All corners lie at the same z, and their uv values equal their x and y. The normal is fixed
    // along the second axis.
    m.vertices = {Vertex{{0, 0}, {0, 1, 0}, {0, 0, z}}, Vertex{{1, 0}, {0, 1, 0}, {1, 0, z}},
                  Vertex{{0, 1}, {0, 1, 0}, {0, 1, z}}};
    m.indices = {0, 1, 2};
    return m;
}

Pair write(const ExportSpec& spec) {
    const Layout layout = measure(spec);
    Pair pair;
    pair.layout = layout;
    // A reference into the result, so x.size() is the current file position in everything below.
    Bytes& x = pair.exported;

    x = ascii("VBE");
    x.push_back(spec.profile_byte);
    x.push_back(0);
    // Resizing to an absolute position zero-fills the space in between. It would cut data instead
    // if the fields before it grew past that point.
    x.resize(527, 0);
    if (spec.env) {
        const Bytes env = ascii("ENV");
        x.insert(x.end(), env.begin(), env.end());
    }
    x.resize(786, 0);
    for (float v : spec.eye) put_f32(x, v);
    for (float v : spec.target) put_f32(x, v);
    x.resize(head_bytes, 0);

    const Bytes tex = ascii("TEX");
    x.insert(x.end(), tex.begin(), tex.end());
    put_u32(x, static_cast<std::uint32_t>(spec.textures.size()));
    for (std::size_t i = 0; i < spec.textures.size(); ++i) {
        const Texture& t = spec.textures[i];
        check_at(x, layout.textures[i]);
        // Adding one keeps the value nonzero even for a texture without data, since zero is what
        // the empty headers below carry.
        texture_head(x, "texture " + std::to_string(t.id), t.data.size() + 1);
        x.insert(x.end(), t.data.begin(), t.data.end());
        for (std::uint32_t k = 0; k < t.trailing_empty; ++k) texture_head(x, "empty", 0);
    }

    check_at(x, layout.elm_anchor);
    const Bytes elm = ascii("ELM");
    x.insert(x.end(), elm.begin(), elm.end());
    put_u32(x, static_cast<std::uint32_t>(spec.elements.size()));
    put_u32(x, static_cast<std::uint32_t>(layout.meshes.size()));
    for (const Element& e : spec.elements) {
        const std::uint64_t start = x.size();
        // Reserves the zeroed header first, then fills single fields at offsets relative to start.
        x.resize(start + element_header, 0);
        // At most 36 bytes of the guid are copied and a shorter one leaves zeroes behind it.
        // Profile byte 228 leaves the whole field zero.
        if (spec.profile_byte != 228) std::memcpy(x.data() + start + 220, e.guid.data(), std::min<std::size_t>(e.guid.size(), 36));
        x[start + 352] = e.kind;
        std::memcpy(x.data() + start + 400, "MSH", 3);
        // The count follows the three letters at 400 and ends the 407-byte header, so the first
        // mesh begins right after it.
        patch_u32(x, start + 403, static_cast<std::uint32_t>(e.meshes.size()));
        for (const Mesh& m : e.meshes) {
            const std::uint64_t at = x.size();
            x.resize(at + mesh_header, 0);
            // Counts are 16-bit with the low byte first: 300 vertices are stored as 44, then 1. A
            // mesh must stay within 65,535 for its header to match its data.
            x[at + 4] = static_cast<std::uint8_t>(m.vertices.size());
            x[at + 5] = static_cast<std::uint8_t>(m.vertices.size() >> 8);
            x[at + 6] = static_cast<std::uint8_t>(m.indices.size());
            x[at + 7] = static_cast<std::uint8_t>(m.indices.size() >> 8);
            x[at + 8] = static_cast<std::uint8_t>(m.d);
            x[at + 9] = static_cast<std::uint8_t>(m.d >> 8);
            patch_u32(x, at + 10, m.material);
            patch_u32(x, at + 14, m.flag_a);
            patch_u32(x, at + 18, m.flag_b);
            x[at + 58] = static_cast<std::uint8_t>(m.e);
            x[at + 59] = static_cast<std::uint8_t>(m.e >> 8);
            for (const Vertex& v : m.vertices) {
                for (float f : v.uv) put_f32(x, f);
                for (float f : v.normal) put_f32(x, f);
                for (float f : v.position) put_f32(x, f);
            }
            for (std::uint16_t i : m.indices) put_u16(x, i);
            // The tails are zero-filled; only their length matters for the positions that follow.
            x.resize(x.size() + 2ull * m.d + (m.flag_a == 1 ? 0 : 8ull * m.e), 0);
        }
    }

    // Elements and meshes have no checks of their own, so an error in any of their sizes shows up
    // here.
    check_at(x, layout.mat_anchor);
    const Bytes mat = ascii("MAT");
    x.insert(x.end(), mat.begin(), mat.end());
    put_u32(x, static_cast<std::uint32_t>(spec.materials.size()));
    for (const Material& m : spec.materials) {
        put_u32(x, m.id);
        // The id and this zeroed block take 516 bytes and the seven values after the colours take
        // 28. The four colours must therefore total sixteen floats for a record to fill 608 bytes.
        x.resize(x.size() + 512, 0);
        for (float f : m.diffuse) put_f32(x, f);
        for (float f : m.specular) put_f32(x, f);
        for (float f : m.color_c) put_f32(x, f);
        for (float f : m.color_d) put_f32(x, f);
        put_f32(x, m.transparency);
        put_f32(x, m.shininess);
        put_f32(x, 0);
        put_u32(x, m.texture);
        put_u32(x, 0);
        put_u32(x, m.flag_600);
        put_u32(x, 0);
    }

    Bytes& o = pair.offsets;
    o = ascii("OFS");
    o.push_back(1);
    put_u32(o, 32);
    put_u32(o, 8);
    // One condition controls both the directory entry and the section itself, so neither appears
    // without the other.
    const bool tex_section = spec.tex_section && !spec.textures.empty();
    // A directory entry holds a blank and the three letters in reverse, so ELM becomes MLE,
    // followed by the section's position. The sections themselves spell their letters forwards.
    const auto entry = [&o](std::string_view letters, std::uint64_t offset) {
        o.push_back(' ');
        o.push_back(static_cast<std::uint8_t>(letters[2]));
        o.push_back(static_cast<std::uint8_t>(letters[1]));
        o.push_back(static_cast<std::uint8_t>(letters[0]));
        put_u32(o, static_cast<std::uint32_t>(offset));
    };
    entry("ELM", layout.elm_section);
    if (spec.mat_section) entry("MAT", layout.mat_section);
    if (tex_section) entry("TEX", layout.tex_section);
    // Up to three 8-byte entries follow the 12-byte head, and zeroes fill the rest, so the first
    // section starts at the same place however many entries there are.
    o.resize(offsets_sections, 0);

    // Each section opens with a row whose id has all bits set and whose offset is where the
    // matching letters stand in the export.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> rows{{0xFFFFFFFF, layout.elm_anchor}};
    // The id is the element's index, not a running row number: if only elements 0 and 2 have rows,
    // their ids are 0 and 2.
    for (std::size_t k = 0; k < spec.elements.size(); ++k)
        if (spec.elements[k].elm_row) rows.emplace_back(static_cast<std::uint32_t>(k), layout.elements[k]);
    for (std::uint32_t k = 0; k < spec.empty_elm_rows; ++k) rows.emplace_back(0, 0);
    section(o, "ELM", rows);
    // The MAT section's head is read even when the directory leaves it out (the ELM reader needs
    // its anchor), so it is always written.
    check_at(o, layout.mat_section);
    rows = {{0xFFFFFFFF, layout.mat_anchor}};
    for (std::size_t k = 0; k < spec.materials.size(); ++k) rows.emplace_back(spec.materials[k].id, layout.materials[k]);
    section(o, "MAT", rows);
    if (tex_section) {
        check_at(o, layout.tex_section);
        rows = {{0xFFFFFFFF, layout.tex_anchor}};
        for (std::size_t k = 0; k < spec.textures.size(); ++k) rows.emplace_back(spec.textures[k].id, layout.textures[k]);
        section(o, "TEX", rows);
    }
    return pair;
}

// Overwrites four existing bytes, low byte first, and never grows the vector; a position past the
// end throws out_of_range from at.
void patch_u32(Bytes& bytes, std::uint64_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
void patch_f32(Bytes& bytes, std::uint64_t at, float value) { patch_u32(bytes, at, std::bit_cast<std::uint32_t>(value)); }

Bytes store(const Pair& pair, bool wrapped, std::optional<Bytes> settings) {
    zres::StoreBuilder builder;
    // The settings are stored as given; wrapped affects only the two entries below.
    if (settings) builder.add("Settings.bin", *settings);
    builder.add("Offsets.bin", wrapped ? zres::wrapped(pair.offsets) : pair.offsets);
    builder.add("Export.bin", wrapped ? zres::wrapped(pair.exported) : pair.exported);
    return builder.build();
}

Bytes project(const Bytes& store) {
    vuve::ProjectBuilder builder;
    vuve::ModelSpec model;
    // The store travels as the legacy payload of a single model, with the other format switched
    // off.
    model.sda = false;
    model.legacy = true;
    model.legacy_payload = store;
    builder.add_model(model);
    return builder.build();
}

MemorySpool::MemorySpool(std::uint64_t length, korvel_vuve::model::ModelLease lease)
    : length_(length), lease_(std::move(lease)) {
    // Reserving the declared length up front means appends never reallocate, so spans handed out
    // by borrow stay valid while more bytes arrive. The lease is held as long as the spool exists.
    bytes_.reserve(static_cast<std::size_t>(length));
}

// The range excludes end and is limited to bytes already appended. Equal start and end give an
// empty span, which differs from the nullopt of a bad range.
std::optional<std::span<const std::uint8_t>> MemorySpool::borrow(std::uint64_t start, std::uint64_t end) const {
    if (start > end || end > bytes_.size()) return std::nullopt;
    return std::span(bytes_).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

korvel_zres::Result<void> MemorySpool::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // The offset is tested first so that the subtraction cannot wrap. With 8 bytes held, a 2-byte
    // read at 6 passes and a 3-byte read fails.
    if (offset > bytes_.size() || bytes_.size() - offset < buffer.size())
        return std::unexpected(Error{ErrorKind::Malformed, "Spool read outside range"});
    std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return {};
}

korvel_zres::Result<void> MemorySpool::append(std::span<const std::uint8_t> bytes) {
    // The stored size never exceeds length_, so the subtraction cannot wrap. A chunk that does not
    // fit is refused whole, with nothing stored.
    if (bytes.size() > length_ - bytes_.size())
        return std::unexpected(Error{ErrorKind::ResourceLimit, "Legacy export exceeds admitted RAM backing"});
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

korvel_zres::Result<void> MemorySpool::seal() {
    if (bytes_.size() != length_) return std::unexpected(Error{ErrorKind::Malformed, "Legacy export length differs from header"});
    return {};
}

// O_EXCL makes the open fail if the path already exists. The constructor does not throw then: fd_
// stays negative, and check or append reports it.
FileSpool::FileSpool(std::filesystem::path path, std::uint64_t length) : path_(std::move(path)), length_(length) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

FileSpool::~FileSpool() {
    if (fd_ >= 0) ::close(fd_);
    // The overload with an error code keeps remove from throwing inside the destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

korvel_zres::Result<void> FileSpool::check() {
    if (fd_ < 0) return std::unexpected(Error{ErrorKind::Io, "Cannot open legacy spool file"});
    return {};
}

korvel_zres::Result<void> FileSpool::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Bounded by written_ rather than length_, so the part not yet appended cannot be read.
    if (offset > written_ || written_ - offset < buffer.size())
        return std::unexpected(Error{ErrorKind::Malformed, "Spool read outside range"});
    // pread may return fewer bytes than requested, so the loop continues from where it stopped. A
    // return of zero also counts as failure, because the range was checked above.
    for (std::size_t done = 0; done < buffer.size();) {
        const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got <= 0) return std::unexpected(Error{ErrorKind::Io, std::string("Spool read failed: ") + std::strerror(errno)});
        done += static_cast<std::size_t>(got);
    }
    return {};
}

korvel_zres::Result<void> FileSpool::append(std::span<const std::uint8_t> bytes) {
    if (sealed_) return std::unexpected(Error{ErrorKind::Malformed, "Cannot append to sealed legacy spool"});
    if (fd_ < 0) return std::unexpected(Error{ErrorKind::Io, "Cannot open legacy spool file"});
    if (bytes.size() > length_ - written_)
        return std::unexpected(Error{ErrorKind::Malformed, "Legacy export length differs from header"});
    // Handles short writes the same way, placing each piece at an absolute offset.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(written_ + done));
        if (put <= 0) return std::unexpected(Error{ErrorKind::Io, std::string("Spool write failed: ") + std::strerror(errno)});
        done += static_cast<std::size_t>(put);
    }
    // Advances only after the whole chunk is on file. A failed append leaves its partial bytes
    // outside the readable range, and the next one writes over them.
    written_ += bytes.size();
    return {};
}

korvel_zres::Result<void> FileSpool::seal() {
    // Sealing an incomplete spool fails and leaves it open, so the remaining bytes can still be
    // appended.
    if (written_ != length_) return std::unexpected(Error{ErrorKind::Malformed, "Legacy export length differs from header"});
    sealed_ = true;
    return {};
}

Spools::Spools(SpoolKind kind, korvel_vuve::model::MemoryReservation& memory, std::filesystem::path folder)
    : kind_(kind), memory_(memory), folder_(std::move(folder)) {}

korvel_vuve::VuveResult<std::unique_ptr<korvel_vuve::model::legacy::LegacySpool>> Spools::make(std::uint64_t length) {
    // A preset failure is returned before the counter moves, so made counts only the calls that
    // got past this point.
    if (failure) return std::unexpected(*failure);
    ++made;
    if (kind_ == SpoolKind::Memory) {
        // Reserves before allocating; when the reservation is refused its error goes to the caller
        // and no spool is made. Otherwise the lease moves into the spool.
        auto lease = memory_.reserve(length);
        if (!lease) return std::unexpected(std::move(lease.error()));
        return std::make_unique<MemorySpool>(length, std::move(*lease));
    }
    // The counter keeps names distinct within one object: a first call uses the suffix 1. The path
    // is recorded before the file is opened, so it is listed even if opening fails.
    files.push_back(folder_ / (".tmp-model-spool-" + std::to_string(made)));
    return std::make_unique<FileSpool>(files.back(), length);
}

TestServices::TestServices(SpoolKind kind, std::filesystem::path folder, std::uint64_t limit)
    : memory(limit), spools(kind, memory, std::move(folder)) {}

}  // namespace korvel_testkit::legacy_export
