# Initial cache of the fuzzing build (scripts/fuzz: cmake -C tests/fuzz/fuzz.cmake): clang 19 with
# libFuzzer coverage, AddressSanitizer and UndefinedBehaviorSanitizer on every library, each
# undefined behaviour fatal. clang 19 reads libstdc++ 12's <expected> as g++ does, so the fuzz
# build compiles the same sources as the ordinary one.
set(CMAKE_C_COMPILER clang-19 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-19 CACHE STRING "")
set(CMAKE_BUILD_TYPE Fuzz CACHE STRING "")
# Line tables are all that the sanitizers' reports and libFuzzer's traces read; full debug
# information made the instrumented build about a fifth slower.
set(fuzz_flags "-gline-tables-only -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all")
set(CMAKE_C_FLAGS_FUZZ "${fuzz_flags}" CACHE STRING "")
set(CMAKE_CXX_FLAGS_FUZZ "${fuzz_flags}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "-fsanitize=address,undefined" CACHE STRING "")
set(KORVEL_FUZZ ON CACHE BOOL "")
set(KORVEL_BENCHMARKS OFF CACHE BOOL "")
# Instrumented at -O1 with line tables, a library's file compiles in under 0.7 GB and a fuzz
# program links in well under 2 GB, so the build runs more of them at once than the ordinary one.
# It has no batches of test files, whose pool would hold a third of the memory: the figure for
# one compile is about half of what it takes.
set(KORVEL_COMPILE_JOB_KIB 350000 CACHE STRING "")
set(KORVEL_LINK_JOB_KIB 2000000 CACHE STRING "")
