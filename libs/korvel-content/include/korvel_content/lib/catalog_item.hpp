#pragma once
// One entry of an opened project file's catalog, for headers that name the catalog without the
// source that reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korvel_content::lib {

// One entry of the opened document's catalog, in catalog order: its position is the index
// every other operation takes.
struct CatalogItem {
    enum class Kind : std::uint8_t { Folder, Sheet, Model, Unsupported };
    Kind kind = Kind::Unsupported;
    std::optional<std::uint64_t> parent;
    std::optional<std::string> title;
    // A model's geometry format: "sda", "legacy", or "none" when the model names none.
    std::optional<std::string> format;
    // A sheet page's number and the sheet's page count.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> page;
    // A sheet's number and name as its layout gives them, trimmed; absent when empty.
    std::optional<std::string> number;
    std::optional<std::string> name;
    // Whether the entry can be shown: a folder always, a sheet or model read without problems,
    // an unsupported entry never.
    bool available = false;
    bool operator==(const CatalogItem&) const = default;
};

}  // namespace korvel_content::lib
