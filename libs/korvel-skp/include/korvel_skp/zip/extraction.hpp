#pragma once
// The preview picture of a packaged .skp file ("meta/model_thumbnail.png", else
// "meta/preview_thumbnail.png"), for the home page and the content browser.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/error.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/source.hpp"

namespace korvel_skp::zip::extraction {

enum class ThumbnailFormat : std::uint8_t { Png = 0, Jpeg = 1 };

struct SkpThumbnail {
    std::vector<std::uint8_t> bytes;
    ThumbnailFormat format = ThumbnailFormat::Png;
};

using ThumbnailResult = std::expected<std::optional<SkpThumbnail>, SkpFailure>;

// The thumbnail of a file whose header says it is packaged; the format is told by the bytes.
ThumbnailResult read_thumbnail(const SkpHeader& header, std::uint64_t output_budget, const SkpCancel& cancel);
// `read_thumbnail` with any exception it raises caught here: "SketchUp reader stopped
// unexpectedly: " and the exception's text (ReaderStopped).
ThumbnailResult read_thumbnail_guarded(const SkpHeader& header, std::uint64_t output_budget, const SkpCancel& cancel);
// The whole road from the source: the file read within `file_bytes`, its header, and the
// thumbnail extracted within `spare_limit`. A file of the older format has none.
ThumbnailResult extract_thumbnail(const SkpSource& source, const SkpBudgets& budgets, const SkpCancel& cancel);

// An instance's label from its "SU_InstanceSet" or "dynamic_attributes" dictionary (in name
// order): the first of "name", "label" and "code" whose value's text is not empty.
std::optional<std::string> read_instance_set(const decode::InstanceRecord& instance);

// The same search over the instance's dictionaries that are (`instance_sets`) or are not those
// two.
std::optional<std::string> dictionary_label(const decode::InstanceRecord& instance, bool instance_sets);

}  // namespace korvel_skp::zip::extraction
