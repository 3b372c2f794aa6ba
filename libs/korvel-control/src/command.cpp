#include "korvel_control/command.hpp"

namespace korvel_control {

// Wire names are unique and every variant names itself; a second variant with the same name
// would make the decoder's lookup ambiguous.
static_assert([] {
    for (std::size_t i = 0; i < operation_names.size(); ++i)
        for (std::size_t j = i + 1; j < operation_names.size(); ++j)
            if (operation_names[i] == operation_names[j]) return false;
    return true;
}());
static_assert(operation_index("capabilities") == 0);
static_assert(operation_index("appearance") == 43);
static_assert(!operation_index("State"));

}  // namespace korvel_control
