# korvel_package(<name> [DEPENDS targets...] [PRIVATE_DEPENDS targets...] [TEST_DEPENDS targets...])
#
# Declares the static library korvel_<name> from src/ (recursively) with its public headers in
# include/, and, when tests/ holds any *.cpp, the test program korvel_<name>_tests whose cases are
# registered with CTest. Sources are found by folder so that parallel work on one package does not
# touch its CMakeLists.txt.
function(korvel_package name)
  cmake_parse_arguments(P "" "" "DEPENDS;PRIVATE_DEPENDS;TEST_DEPENDS" ${ARGN})
  set(target korvel_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.S)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${P_DEPENDS} Threads::Threads PRIVATE ${P_PRIVATE_DEPENDS})
  korvel_precompile_library(${target})
  korvel_unity_library(${target})
  korvel_package_tests(${name} ${target} ${P_TEST_DEPENDS})
endfunction()

# The libraries and the program compile each file on its own, and a third to a half of each
# file's compile time went to parsing the same standard headers again. They therefore read those
# from a precompiled header (C++ files only). The test programs' batches parse them once per batch
# already and gain nothing from it (measured: the program's batch of sixteen files took as long
# with GoogleTest and the standard headers precompiled); a header precompiled from the project's
# own headers as well saved a fifth of a batch but is 850 MB per test program, and the batches'
# size is what shares those headers' parsing instead. -DKORVEL_PCH=OFF compiles
# every file with only its own includes, which shows a missing standard include.
option(KORVEL_PCH "Precompile the standard headers for the libraries and the program" ON)
set(korvel_pch_headers
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque>
    <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span>
    <sstream> <string> <string_view> <thread> <unordered_map> <unordered_set> <utility> <variant>
    <vector>)
function(korvel_precompile target)
  if(NOT KORVEL_PCH)
    return()
  endif()
  set(headers)
  foreach(header IN LISTS korvel_pch_headers)
    # `$<ANGLE-R>` keeps the header's closing bracket from closing the expression.
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# korvel_precompile_library(<target>): the libraries and the program library read one precompiled
# standard header, made once by korvel_std_pch, instead of one each: each was about 100 MB of the
# build folder and 4 s of compile. g++ takes a header precompiled with other macro definitions as
# long as the header reads none of them (the libraries all compile without position-independent
# code and without _REENTRANT, which the C library's headers read). A library with C files keeps
# its own, since its C files would look for a C header of the owner, and so does every library
# under clang, which rejects a header precompiled with other definitions.
function(korvel_precompile_library target)
  if(NOT KORVEL_PCH)
    return()
  endif()
  get_property(project_headers GLOBAL PROPERTY korvel_pch_project_${target})
  if(project_headers)
    korvel_precompile(${target})
    set(headers)
    foreach(header IN LISTS project_headers)
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  # A target with C files would look for a C header of the owner too, which has none.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    korvel_precompile(${target})
    return()
  endif()
  if(NOT TARGET korvel_std_pch)
    # The header's owner is a library of one empty file, so that the libraries that reuse its
    # header wait for that header only, not for a whole library.
    set(source ${CMAKE_BINARY_DIR}/korvel_std_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The precompiled standard header's own unit; it compiles to nothing.\n")
    endif()
    add_library(korvel_std_pch OBJECT ${source})
    korvel_precompile(korvel_std_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM korvel_std_pch)
endfunction()

# The libraries and the program library compile their files in batches of eight (unity builds):
# with the standard and the application's headers precompiled, a file of the program library
# spent nearly all of its time instantiating and optimising the same templates and inline
# functions as the others, once per file. In batches, the program library took 569 instead of
# 1,326 processor-seconds and its largest batch 1.3 GB. The files are batched in the order of
# their names, so a batch holds neighbours of one folder. A file whose file-local names or macros
# would meet another's in a batch compiles on its own (korvel_compile_alone, beside the target); the
# assembly files that carry generated data are never batched. -DKORVEL_UNITY_LIBRARIES=OFF
# (with -DKORVEL_PCH=OFF and -DKORVEL_UNITY_TESTS=OFF) compiles every file with only its own
# includes and names, which shows a file's missing include or a call that found another file's
# helper.
option(KORVEL_UNITY_LIBRARIES "Compile the libraries' and the program's files in batches" ON)
set(KORVEL_UNITY_LIBRARY_BATCH 8 CACHE STRING "Files per batch of a library's unity build")
function(korvel_unity_library target)
  if(NOT KORVEL_UNITY_LIBRARIES)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVEL_UNITY_LIBRARY_BATCH})
endfunction()

# korvel_compile_alone(<target> <file>...): files of <target>, relative to the current folder, that
# compile on their own in a unity build (say why beside the call).
function(korvel_compile_alone target)
  foreach(source IN LISTS ARGN)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# korvel_precompile_project(<target> <header>...), called before the target is declared: the
# largest libraries, whose files nearly all read the application's headers, precompile those with
# the standard headers, each its own: most of such a file's compile time went to parsing and
# instantiating the same project headers (a program file took two thirds of the time with them
# precompiled, a library file under clang a third). A file reads the precompiled header first, as
# if it included the headers itself; -DKORVEL_PCH=OFF shows a file that leans on that.
function(korvel_precompile_project target)
  set_property(GLOBAL PROPERTY korvel_pch_project_${target} ${ARGN})
endfunction()

# korvel_precompile_shared(<target> <group>): the first target of the group precompiles the
# standard headers and the others use its header (programs of one file each, the benchmarks, for
# which a header of their own would cost more than it saves).
function(korvel_precompile_shared target group)
  if(NOT KORVEL_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY korvel_pch_owner_${group})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    set_property(GLOBAL PROPERTY korvel_pch_owner_${group} ${target})
    korvel_precompile(${target})
  endif()
endfunction()

# korvel_runtime_dependencies(<target> <programs and modules...>): what <target> starts or loads
# when it runs is built before <target> is linked. (A target dependency would instead hold back
# the compiling of all of <target>'s files until those are linked: the program's test batches,
# the longest compiles of the build, waited for the program.)
function(korvel_runtime_dependencies target)
  foreach(dependency IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${dependency}>)
  endforeach()
endfunction()

# korvel_test_program(<target>): a test program's own files compile with light optimisation (-Og)
# where the build optimises fully, and in the sanitizer build: the code under test is the
# libraries' and programs', built as they ship (or as the sanitizer build optimises them), and
# optimising the tests' own code was over half the time of compiling their batches while it ran
# no faster for it. Under the sanitizers, the program's largest test batch took 171
# processor-seconds at -O1 and 113 at -Og.
set(KORVEL_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation of the test programs' own files in optimised and sanitizer builds (empty: as the build type says)")
function(korvel_test_program target)
  if(NOT KORVEL_TEST_OPTIMIZATION)
    return()
  endif()
  if(KORVEL_SANITIZE)
    target_compile_options(${target} PRIVATE ${KORVEL_TEST_OPTIMIZATION})
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${KORVEL_TEST_OPTIMIZATION}>)
  endif()
endfunction()

# korvel_package_tests(<name> <targets under test...>): the test program of a package or program.
function(korvel_package_tests name)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT tests)
    return()
  endif()
  set(test_target korvel_${name}_tests)
  add_executable(${test_target} ${tests})
  target_include_directories(${test_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                    ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${test_target} PRIVATE ${ARGN} korvel_testkit GTest::gmock GTest::gtest_main)
  korvel_test_program(${test_target})
  korvel_unity_tests(${test_target})
  korvel_discover(${test_target})
endfunction()

# Test programs compile their files in batches (unity builds): the files of one program include
# mostly the same headers, whose parsing and template instantiation were most of each file's
# compile time. A file takes part when its code sits in a namespace named after the file
# (`namespace menu_test {` in menu_test.cpp, opened after its includes), so that the anonymous
# helpers of files in one batch cannot collide; other files compile on their own (the files are
# read when CMake configures). The window checks stay on their own: the X headers' macros would
# reach the files after them in a batch. With
# -DKORVEL_UNITY_TESTS=OFF every file compiles on its own, which makes a file's missing include an
# error.
# The batches of the two programs whose tests read the most headers take up to 2.2 GB each and
# compile in a pool of their own (see the pools in CMakeLists.txt); the other programs' take at
# most 1.2 GB, as a library's file does, and share the ordinary pool: in the batches' pool they
# were the build's last 40 s, three at a time with the other pool idle.
set(korvel_large_test_batches korvel_program_tests korvel_app_tests)
option(KORVEL_UNITY_TESTS "Compile the test programs' files in batches" ON)
set(KORVEL_UNITY_TEST_BATCH 16 CACHE STRING "Test files per batch of a test program's unity build")
function(korvel_unity_tests test_target)
  if(NOT KORVEL_UNITY_TESTS)
    return()
  endif()
  get_target_property(sources ${test_target} SOURCES)
  set(batched 0)
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    file(STRINGS ${source} file_namespace LIMIT_COUNT 1 REGEX "^namespace ${stem} {")
    if(file_namespace)
      math(EXPR batched "${batched} + 1")
    else()
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  if(batched GREATER 1)
    # CMake makes batches of the sources in their order and declares the last batch first, and
    # ninja starts ready steps in the order they were declared: the program's first batch, its
    # largest, started last and compiled on alone for the last 50 s of the sanitizer build. With
    # the sources in reverse order, the batches are declared, and started, in the files' order.
    list(REVERSE sources)
    set_property(TARGET ${test_target} PROPERTY SOURCES ${sources})
    set_target_properties(${test_target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${KORVEL_UNITY_TEST_BATCH})
    if(KORVEL_BATCH_POOL AND test_target IN_LIST korvel_large_test_batches)
      set_target_properties(${test_target} PROPERTIES JOB_POOL_COMPILE ${KORVEL_BATCH_POOL})
      korvel_unbatched_test_files(${test_target})
    endif()
  endif()
endfunction()

# The files of a batched test program that compile on their own (the window checks, above all)
# are an object library of their own in the ordinary compile pool: in the batches' pool they
# took half its time, and the build's last minute ran them there a few at a time while the
# other pool stood idle. The library compiles with the test program's include folders,
# definitions and options, which are read when the build is generated, so that what is added to
# the test program later reaches these files too.
function(korvel_unbatched_test_files test_target)
  get_target_property(sources ${test_target} SOURCES)
  set(unbatched)
  foreach(source IN LISTS sources)
    get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      list(APPEND unbatched ${source})
    endif()
  endforeach()
  if(NOT unbatched)
    return()
  endif()
  set(files ${test_target}_files)
  add_library(${files} OBJECT ${unbatched})
  set_target_properties(${test_target} PROPERTIES SOURCES "")
  list(REMOVE_ITEM sources ${unbatched})
  target_sources(${test_target} PRIVATE ${sources})
  foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${files} PROPERTY ${property} "$<TARGET_PROPERTY:${test_target},${property}>")
  endforeach()
  # What the test program links so far, for the order of the build (generated headers); their
  # usage requirements come with the properties above as well.
  get_target_property(libraries ${test_target} LINK_LIBRARIES)
  target_link_libraries(${files} PRIVATE ${libraries})
  target_link_libraries(${test_target} PRIVATE ${files})
endfunction()

# Registers a GoogleTest program's cases with CTest. Every case runs with LOCALAPPDATA and the
# XDG folders inside the build tree, so no test can reach the user's own state.
function(korvel_discover test_target)
  set(sandbox ${CMAKE_BINARY_DIR}/testing/home)
  # The sanitizers make the real-file sweeps several times slower.
  if(KORVEL_SANITIZE)
    set(timeout 900)
  else()
    set(timeout 300)
  endif()
  # A value-parameterised case is named by its parameter's name alone, without GoogleTest's
  # "  # GetParam() = ..." comment: CTest reads its file of test times a word per field, so a
  # name with spaces never finds its time, and the slowest such cases started among the last.
  # The variables are one property value. Its semicolons pass through several unquoted expansions
  # on their way to the discovered tests' file, each taking a level of escapes (the include file
  # holds five backslashes before each, the tests' file none): escaped less, every test would get
  # the first variable alone and read the rest as other properties' names.
  set(environment
      "LOCALAPPDATA=${sandbox}/localappdata" "XDG_DATA_HOME=${sandbox}/data" "XDG_CONFIG_HOME=${sandbox}/config"
      "XDG_CACHE_HOME=${sandbox}/cache" "KORVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "KORVEL_BINARY_DIR=${CMAKE_BINARY_DIR}"
      "KORVEL_REAL_FIXTURES=${KORVEL_REAL_FIXTURES}")
  string(REPLACE ";" "\\\\\\\\\\\\\\;" environment "${environment}")
  gtest_discover_tests(${test_target}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES
      TIMEOUT ${timeout}
      ENVIRONMENT "${environment}")
endfunction()

# Real files made by other programs, used by reader tests when present.
set(KORVEL_REAL_FIXTURES "${CMAKE_SOURCE_DIR}/../shared/fixtures/real" CACHE PATH
    "Folder of real sample files (SketchUp, PDF, PNG); tests that need it skip when it is absent")
