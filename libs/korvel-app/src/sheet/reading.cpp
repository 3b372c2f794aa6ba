#include "korvel_app/sheet/reading.hpp"

namespace korvel_app::sheet {

SheetLinks ratio_over_list(const korvel_content::lib::SheetLinks& records,
                           std::pair<std::uint32_t, std::uint32_t> raster) {
    (void)records;
    (void)raster;
    return SheetLinks{};
}

namespace elements {

std::expected<SheetTables, std::string> reader_helper(const korvel_content::lib::Source& document, std::uint64_t entry,
                                                      std::pair<std::uint32_t, std::uint32_t> raster,
                                                      const std::function<bool()>& is_cancelled) {
    (void)document;
    (void)entry;
    (void)raster;
    if (is_cancelled && is_cancelled()) return std::unexpected(std::string("Canceled"));
    return SheetTables{};
}

}  // namespace elements
}  // namespace korvel_app::sheet
