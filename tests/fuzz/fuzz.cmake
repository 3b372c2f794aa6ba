# Initial cache of the fuzzing build (scripts/fuzz: cmake -C tests/fuzz/fuzz.cmake): clang 14 with
# libFuzzer coverage, AddressSanitizer and UndefinedBehaviorSanitizer on every library, each
# undefined behaviour fatal, and std::expected supplied for clang 14 over libstdc++ 12 (compat/).
#
# clang 14 folds `if consteval` to true where it is not in a constant evaluation, so libstdc++,
# which tests std::__is_constant_evaluated() that way when __cpp_if_consteval is defined, would
# take its element-by-element constant-evaluation paths at run time (copying a string byte by
# byte under coverage instrumentation). Without the macro it asks __builtin_is_constant_evaluated,
# which clang 14 answers right.
set(CMAKE_C_COMPILER clang-14 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-14 CACHE STRING "")
set(CMAKE_BUILD_TYPE Fuzz CACHE STRING "")
set(fuzz_flags "-g -O1 -U__cpp_if_consteval -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all")
set(CMAKE_C_FLAGS_FUZZ "${fuzz_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS_FUZZ "${fuzz_flags} -isystem ${CMAKE_CURRENT_LIST_DIR}/compat" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined" CACHE STRING "")
set(KORVEL_FUZZ ON CACHE BOOL "")
set(KORVEL_BENCHMARKS OFF CACHE BOOL "")
