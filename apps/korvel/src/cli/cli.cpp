#include "cli/cli.hpp"

#include <cstdio>

#include "cli/build_info.hpp"

namespace cli {

int main(int, char**) {
    std::printf("Tavlix %.*s (%.*s)\n", static_cast<int>(build::version.size()), build::version.data(),
                static_cast<int>(build::revision.size()), build::revision.data());
    return 0;
}

}  // namespace cli
