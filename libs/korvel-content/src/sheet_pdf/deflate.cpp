/*
 * Compresses one buffer in a single zlib call and reports failures as OutputError.
 */
#include "sheet_pdf/deflate.hpp"

#include <zlib.h>

#include <limits>
#include <string>

#include "korvel_base/result.hpp"

namespace korvel_content::sheet_pdf {

OutputResult<std::vector<std::uint8_t>> deflate(std::span<const std::uint8_t> data) {
    // Half the range keeps the casts to uLong lossless and leaves compressBound room to add its
    // margin without wrapping.
    if (data.size() > std::numeric_limits<uLong>::max() / 2)
        return korvel_base::fail(OutputError::other("PDF stream is too large to compress"));
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    const int status = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), deflate_level);
    if (status != Z_OK)
        return korvel_base::fail(OutputError::other("PDF stream compression failed (zlib status " +
                                                    std::to_string(status) + ")"));
    // compress2 has replaced the capacity in size with the length written.
    out.resize(size);
    return out;
}

}  // namespace korvel_content::sheet_pdf
