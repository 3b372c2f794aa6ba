#include "korvel_control/choices.hpp"

#include "decode_support.hpp"

namespace korvel_control::choices {

using detail::JsonResult;

namespace {

template <class Choice, std::size_t N>
JsonResult<Choice> match(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<Choice>(i);
    return std::unexpected(detail::refuse::unknown_variant(name, names));
}

template <class Choice, std::size_t N>
JsonResult<Choice> read(detail::Input in, const std::array<std::string_view, N>& names) {
    return detail::as<Choice>(korvel_base::json::read_choice(in, names));
}

}  // namespace

JsonResult<Background> match_background(std::string_view name) {
    return match<Background>(name, background_names);
}

JsonResult<ExportFormat> match_export_format(std::string_view name) {
    return match<ExportFormat>(name, export_format_names);
}

JsonResult<Background> read_background(detail::Input in) {
    return read<Background>(in, background_names);
}

JsonResult<ExportFormat> read_export_format(detail::Input in) {
    return read<ExportFormat>(in, export_format_names);
}

}  // namespace korvel_control::choices
