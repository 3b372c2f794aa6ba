#pragma once
// The VUVe read between two checks of the file, shared by every VUVe question a source answers.

#include "korvel_base/result.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_content::lib {

template <class T>
ContentResult<T> Source::read_checked(const std::function<korvel_vuve::VuveResult<T>(const VuveProject&)>& read) const {
    const VuveProject* project = TRY(vuve_project());
    TRY(revalidate());
    auto result = reported(read(*project));
    TRY(revalidate());
    return result;
}

}  // namespace korvel_content::lib
