#pragma once
// The names of an opened project file and of a sheet's description, for headers that only pass
// them on: `korvel_content/lib.hpp` defines the source, `korvel_vuve/raster.hpp` the levels.

#include <memory>

namespace korvel_vuve {
struct RasterLevels;
}  // namespace korvel_vuve

namespace korvel_content::lib {

class Source;

// The source description of a sheet: its content identity and its resolutions, highest DPI
// first, with its paper size (for a VUVe sheet, or the note why it has none). A PDF page's
// identity is its page index.
using SheetDescription = std::shared_ptr<const korvel_vuve::RasterLevels>;

}  // namespace korvel_content::lib
