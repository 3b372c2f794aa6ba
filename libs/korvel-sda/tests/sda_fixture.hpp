#pragma once
// Opening a payload written by the test kit as the model load does: header, table bytes, pool
// windows, catalog.

#include <memory>
#include <optional>
#include <ostream>

#include "korvel_base/result.hpp"
#include "korvel_sda/binary.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_testkit/sda_writer.hpp"

namespace korvel_sda {

inline void PrintTo(const Error& e, std::ostream* out) {
    *out << "{kind " << static_cast<int>(e.kind) << ", \"" << e.message << "\"}";
}

}  // namespace korvel_sda

namespace korvel_sda::testing {

using korvel_testkit::Bytes;
namespace kit = korvel_testkit::sda;

inline Identity identity(std::uint64_t n) { return Identity{kit::id(n)}; }

inline Bytes prefixed(std::size_t prefix, const Bytes& payload) {
    Bytes out(prefix, 0xA5);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A payload at offset `start` of its own memory source, read up to its pool windows.
struct Opened {
    explicit Opened(const Bytes& payload, std::size_t start = 0) : source(prefixed(start, payload)), start(start) {}

    kit::MemorySource source;
    std::uint64_t start = 0;
    std::uint64_t table_offset = 0;
    Bytes table;
    std::optional<binary::Reader> reader;
    std::optional<pools::window::PoolWindows> windows;

    Result<void> open() {
        table_offset = TRY(read_header(source, start, source.len()));
        table = TRY(read_source_bytes(source, start + table_offset, source.len(), source.len() - start - table_offset));
        reader.emplace(table);
        windows.emplace(TRY(pools::window::open(source, start, table_offset, *reader)));
        return {};
    }
    Result<catalog::Catalog> catalog() {
        const auto extents = windows->extents();
        return catalog::read_catalog(*reader, extents, table_offset);
    }
};

// The first failure text of opening and reading the catalog, or "" when both succeed.
inline std::string open_failure(const Bytes& payload) {
    Opened opened(payload);
    if (auto r = opened.open(); !r) return r.error().message;
    if (auto c = opened.catalog(); !c) return c.error().message;
    return "";
}

}  // namespace korvel_sda::testing
