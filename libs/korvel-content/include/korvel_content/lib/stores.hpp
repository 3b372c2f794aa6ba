#pragma once
// What the application hands a content source for keeping prepared material on disk: the tile
// store (prepared tiles by content identity and address, and encoded preview pictures by index)
// and the spool provider (temporary files for model preparation when host memory is short). The
// disk tile cache implements both; the content layer only calls them.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "korvel_content/display.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/sheet_image.hpp"

namespace korvel_content::lib {

// A stored tile's key: the sheet's content identity and the tile's address.
struct TileStoreKey {
    std::uint64_t identity = 0;
    display::NativeSheetAddress address;
    auto operator<=>(const TileStoreKey&) const = default;
};

// Stores never fail visibly: a lookup gives nothing, a store does nothing, a question answers
// false. Implementations are shared between threads and lock for themselves.
class TileStore {
public:
    virtual ~TileStore() = default;
    // The tile kept under the key in that block format, or nothing.
    virtual std::optional<sheet_image::NativeSheetTile> load(const TileStoreKey& key, std::uint8_t block_format) = 0;
    // Keeps a copy of the tile under the key and block format.
    virtual void store(const TileStoreKey& key, std::uint8_t block_format, const sheet_image::NativeSheetTile& tile) = 0;
    // Whether the store will take `bytes` more.
    virtual bool has_room(std::uint64_t bytes) = 0;
    // Keeps a copy of the tile in its own block format and says whether it is stored now.
    virtual bool store_reporting(const TileStoreKey& key, const sheet_image::NativeSheetTile& tile) = 0;
    // The encoded (PNG) preview picture kept under the index, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> load_thumbnail(std::uint64_t index) = 0;
    // Keeps the encoded preview picture under the index.
    virtual void store_thumbnail(std::uint64_t index, std::span<const std::uint8_t> png) = 0;
};

// A temporary file that model preparation appends decoded data to and reads back; dropping it
// deletes the file and returns its share of the quota.
class ModelSpool {
public:
    virtual ~ModelSpool() = default;
    // Bytes appended so far.
    virtual std::uint64_t len() const = 0;
    // Success while the file is as the spool left it.
    virtual ContentResult<void> validate() const = 0;
    // Fills the whole buffer from `offset`.
    virtual ContentResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const = 0;
    virtual ContentResult<void> append(std::span<const std::uint8_t> bytes) = 0;
    // Makes the spool read-only and records the file's times.
    virtual ContentResult<void> seal() = 0;
};

class SpoolProvider {
public:
    virtual ~SpoolProvider() = default;
    // A spool for about `size_hint` bytes; none (a null pointer) when spooling is switched off,
    // or the provider's failure.
    virtual ContentResult<std::unique_ptr<ModelSpool>> create(std::uint64_t size_hint) = 0;
};

}  // namespace korvel_content::lib
