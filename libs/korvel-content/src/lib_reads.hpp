#pragma once
// The steps every read of a source shares: a project reader's failure converted, and the VUVe
// read between two checks of the file.

#include <type_traits>

#include "korvel_base/result.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_content::lib {

namespace detail {

template <class T>
ContentResult<T> converted(korvel_vuve::VuveResult<T> result) {
    if (!result) return std::unexpected(error_report(result.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace detail

template <class T>
ContentResult<T> Source::read_checked(const std::function<korvel_vuve::VuveResult<T>(const VuveProject&)>& read) const {
    const VuveProject* project = TRY(vuve_project());
    TRY(revalidate());
    auto result = detail::converted(read(*project));
    TRY(revalidate());
    return result;
}

}  // namespace korvel_content::lib
