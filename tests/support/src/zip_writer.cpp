/*
 * Writes ZIP archives in memory, with optional overrides that let headers contradict the data.
 * write does the whole job in file order: a local header and content per member, the central
 * directory, the optional ZIP64 records and the end record. Values prepared for a member are
 * reused in its central entry, so both headers agree by default. build and layout each run write
 * in full and keep one half of the result, so for equal arguments the offsets of one describe the
 * bytes of the other.
 */
#include "korvel_testkit/zip_writer.hpp"

#include <zlib.h>

#include <stdexcept>

namespace korvel_testkit::zip {

namespace {

// Placed in a 32-bit field to tell readers that the real value is in the ZIP64 data.
constexpr std::uint32_t wide32 = 0xFFFF'FFFFu;

void put_bytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void put_signature(Bytes& out, std::uint8_t third, std::uint8_t fourth) { out.insert(out.end(), {0x50, 0x4B, third, fourth}); }

struct Written {
    Bytes bytes;
    Layout layout;
};

struct Prepared {
    Bytes encoded;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed, uncompressed;
};

Prepared prepare(const Member& m) {
    Prepared p;
    // stored_bytes replaces the encoded content as it stands. The checksum and the uncompressed
    // size below still come from m.data unless they are overridden too.
    p.encoded = m.stored_bytes ? *m.stored_bytes : (m.storage == Storage::Deflated ? deflate_raw(m.data) : m.data);
    // 8 is deflate and 0 is stored. Overriding the method changes the number in the headers, not
    // how the data was encoded.
    p.method = m.method.value_or(m.storage == Storage::Deflated ? 8 : 0);
    p.crc = m.crc32.value_or(crc32(m.data));
    p.compressed = m.compressed_size.value_or(p.encoded.size());
    p.uncompressed = m.uncompressed_size.value_or(m.data.size());
    return p;
}

Written write(const std::vector<Member>& members, const Options& options) {
    Written w;
    Bytes& out = w.bytes;
    std::vector<Prepared> prepared;
    for (const auto& m : members) {
        const Prepared p = prepare(m);
        // Noted before the signature is written, because the central directory refers to the start
        // of the local header.
        w.layout.local_offsets.push_back(out.size());
        put_signature(out, 0x03, 0x04);
        // The version needed to extract: 45 stands for 4.5, which introduced ZIP64, and 20 for
        // 2.0.
        put_u16(out, m.zip64 ? 45 : 20);
        put_u16(out, m.flags);
        put_u16(out, p.method);
        put_u32(out, 0);  // time and date
        put_u32(out, p.crc);
        Bytes extra;
        if (m.zip64) {
            // ZIP64 extra field: id 1, then 16 bytes for two 64-bit sizes. The uncompressed size
            // comes first here, the reverse of the 32-bit header fields.
            put_u16(extra, 1);
            put_u16(extra, 16);
            put_u64(extra, p.uncompressed);
            put_u64(extra, p.compressed);
        }
        put_bytes(extra, m.extra);
        put_u32(out, m.zip64 ? wide32 : static_cast<std::uint32_t>(p.compressed));
        put_u32(out, m.zip64 ? wide32 : static_cast<std::uint32_t>(p.uncompressed));
        put_u16(out, static_cast<std::uint16_t>(m.name.size()));
        put_u16(out, static_cast<std::uint16_t>(extra.size()));
        put_text(out, m.name);
        put_bytes(out, extra);
        put_bytes(out, p.encoded);
        prepared.push_back(p);
    }

    const std::uint64_t directory_at = out.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const Prepared& p = prepared[i];
        // An override changes the offset stated in the central entry, while the layout keeps the
        // real position.
        const std::uint64_t local = m.local_offset.value_or(w.layout.local_offsets[i]);
        put_signature(out, 0x01, 0x02);
        put_u16(out, m.zip64 ? 45 : 20);
        put_u16(out, m.zip64 ? 45 : 20);
        put_u16(out, m.flags);
        put_u16(out, p.method);
        put_u32(out, 0);
        put_u32(out, p.crc);
        Bytes extra;
        // Replaces the whole extra field, including the ZIP64 block. With m.zip64 set, the 32-bit
        // fields below still hold the marker.
        if (m.central_extra) {
            extra = *m.central_extra;
        } else {
            if (m.zip64) {
                put_u16(extra, 1);
                // 24 bytes, because the central entry adds the 64-bit local header offset to the
                // two sizes.
                put_u16(extra, 24);
                put_u64(extra, p.uncompressed);
                put_u64(extra, p.compressed);
                put_u64(extra, local);
            }
            put_bytes(extra, m.extra);
        }
        put_u32(out, m.zip64 ? wide32 : static_cast<std::uint32_t>(p.compressed));
        put_u32(out, m.zip64 ? wide32 : static_cast<std::uint32_t>(p.uncompressed));
        put_u16(out, static_cast<std::uint16_t>(m.name.size()));
        put_u16(out, static_cast<std::uint16_t>(extra.size()));
        put_u16(out, static_cast<std::uint16_t>(m.comment.size()));
        put_u16(out, m.disk);
        put_u16(out, 0);  // internal attributes
        put_u32(out, m.external_attributes);
        put_u32(out, m.zip64 ? wide32 : static_cast<std::uint32_t>(local));
        put_text(out, m.name);
        put_bytes(out, extra);
        put_bytes(out, m.comment);
    }
    // Appended before the size is measured, so the tail counts as part of the directory.
    put_bytes(out, options.directory_tail);
    const std::uint64_t directory_size = options.directory_size.value_or(out.size() - directory_at);
    const std::uint64_t directory_offset = options.directory_offset.value_or(directory_at);
    const std::uint64_t entries = options.entries.value_or(members.size());
    // Falls back to the possibly overridden total, so setting entries to 5 puts 5 in both counts.
    const std::uint64_t entries_on_disk = options.entries_on_disk.value_or(entries);
    // The layout reports measured values even when options make the end records state others.
    w.layout.directory_offset = directory_at;
    w.layout.directory_size = out.size() - directory_at;

    if (options.zip64_end) {
        const std::uint64_t record_at = out.size();
        put_signature(out, 0x06, 0x06);
        // The record size leaves out the signature and the size field itself: 2+2+4+4 plus four
        // 8-byte values makes 44.
        put_u64(out, options.zip64_record_size.value_or(44));
        put_u16(out, 45);
        put_u16(out, 45);
        put_u32(out, options.disk);
        put_u32(out, options.directory_disk);
        put_u64(out, entries_on_disk);
        put_u64(out, entries);
        put_u64(out, directory_size);
        put_u64(out, directory_offset);
        // The locator, which must follow the ZIP64 record: readers find it just before the end
        // record and take the record's offset from it.
        put_signature(out, 0x06, 0x07);
        put_u32(out, 0);
        put_u64(out, options.zip64_record_at.value_or(record_at));
        put_u32(out, options.zip64_disks);
    }
    w.layout.end_record_offset = out.size();
    put_signature(out, 0x05, 0x06);
    put_u16(out, static_cast<std::uint16_t>(options.disk));
    put_u16(out, static_cast<std::uint16_t>(options.directory_disk));
    // With ZIP64 the markers send readers to the 64-bit record. Without it the casts keep the low
    // bits, so 65537 entries would be stated as 1.
    put_u16(out, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(entries_on_disk));
    put_u16(out, options.zip64_end ? 0xFFFF : static_cast<std::uint16_t>(entries));
    put_u32(out, options.zip64_end ? wide32 : static_cast<std::uint32_t>(directory_size));
    put_u32(out, options.zip64_end ? wide32 : static_cast<std::uint32_t>(directory_offset));
    put_u16(out, static_cast<std::uint16_t>(options.comment.size()));
    put_bytes(out, options.comment);
    return w;
}

}  // namespace

Bytes deflate_raw(const Bytes& data) {
    z_stream stream{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is the
    // form ZIP members hold.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, so a single Z_FINISH call can complete; the buffer
    // is cut to the real length afterwards.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd so that the zlib state is released on the failing path too.
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

std::uint32_t crc32(const Bytes& data) {
    // crc32_z takes a size_t length, so the size is not narrowed. Empty data gives 0.
    return static_cast<std::uint32_t>(::crc32_z(0, data.data(), data.size()));
}

Bytes build(const std::vector<Member>& members, const Options& options) { return write(members, options).bytes; }

Layout layout(const std::vector<Member>& members, const Options& options) { return write(members, options).layout; }

}  // namespace korvel_testkit::zip
