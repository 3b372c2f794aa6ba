#include "korvel_testkit/skp_writer.hpp"

#include "korvel_base/utf16.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace korvel_testkit::skp {

Bytes unicode_string_raw(std::uint8_t length, const Bytes& unit_bytes) {
    Bytes out = {0xFF, 0xFE, 0xFF, length};
    out.insert(out.end(), unit_bytes.begin(), unit_bytes.end());
    return out;
}

Bytes unicode_string(std::string_view text) {
    const std::u16string units = korvel_base::utf16::from_utf8(text);
    Bytes unit_bytes;
    for (char16_t u : units) put_u16(unit_bytes, u);
    return unicode_string_raw(static_cast<std::uint8_t>(units.size()), unit_bytes);
}

Bytes header(std::string_view version, std::string_view name) {
    Bytes out = unicode_string(name);
    const Bytes second = unicode_string(version);
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

Bytes packaged(const Bytes& archive, std::string_view version, std::size_t gap) {
    Bytes out = header(version);
    out.insert(out.end(), {'V', 'F', 'F'});
    out.insert(out.end(), gap, 0);
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

Bytes package(const Bytes& records, const std::vector<Member>& members, std::string_view version) {
    std::vector<zip::Member> entries = {{.name = "model.dat", .data = records, .storage = zip::Storage::Deflated}};
    for (const auto& m : members) entries.push_back({.name = m.name, .data = m.bytes, .storage = zip::Storage::Deflated});
    return packaged(zip::build(entries), version);
}

}  // namespace korvel_testkit::skp
