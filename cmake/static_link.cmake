# korvel_link_static(<target> SWAP <name>... [EXTRA <name>...] [SYSTEM <flag>...])
#
# Links the executable <target> with the static archives lib<name>.a of the SWAP libraries in
# place of their shared objects, wherever its link line names them (directly or through the
# packages it links), so that its process loads and binds none of them at start. EXTRA names the
# archives those need in turn (which the shared forms bring by themselves), SYSTEM the system
# libraries they need. The archives' symbols stay out of the program's exported symbols, so that
# libraries loaded later (the window module's, and what those bring) keep binding to their own
# copies of the same libraries.
#
# When an archive or the shell that runs the link is missing, the target keeps the shared
# libraries and configuration says so.
function(korvel_link_static target)
  cmake_parse_arguments(S "" "" "SWAP;EXTRA;SYSTEM" ${ARGN})
  find_program(korvel_static_shell bash)
  if(NOT korvel_static_shell)
    message(STATUS "${target}: linked with shared libraries (no bash to run the static link)")
    return()
  endif()

  set(table "# Written by cmake/static_link.cmake for ${target}; read by cmake/static_link.sh.\n")
  set(archives "")
  set(shared_objects "")
  set(missing "")
  foreach(name IN LISTS S_SWAP S_EXTRA)
    unset(archive)
    unset(shared)
    find_library(archive NAMES lib${name}.a NO_CACHE)
    if(NOT archive)
      list(APPEND missing lib${name}.a)
      continue()
    endif()
    list(APPEND archives ${archive})
    find_library(shared NAMES lib${name}.so NO_CACHE)
    if(shared)
      file(REAL_PATH ${shared} shared_real)
      list(APPEND shared_objects ${shared_real})
      if(name IN_LIST S_SWAP)
        string(APPEND table "swap ${shared_real} ${archive}\n")
      endif()
    elseif(name IN_LIST S_SWAP)
      list(APPEND missing lib${name}.so)
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(STATUS "${target}: linked with shared libraries (not found: ${missing_text})")
    return()
  endif()

  # Each archive stands where its shared form stood; one group at the end settles what the
  # archives need of each other.
  string(APPEND table "tail -Wl,--start-group\n")
  foreach(archive IN LISTS archives)
    string(APPEND table "tail ${archive}\n")
  endforeach()
  string(APPEND table "tail -Wl,--end-group\n")
  foreach(flag IN LISTS S_SYSTEM)
    string(APPEND table "tail ${flag}\n")
  endforeach()
  set(table_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_static_link.txt)
  file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}")

  set(names "")
  foreach(archive IN LISTS archives)
    get_filename_component(archive_name ${archive} NAME)
    list(APPEND names ${archive_name})
  endforeach()
  list(JOIN names ":" exclude)
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,${exclude}")
  set(script ${CMAKE_SOURCE_DIR}/cmake/static_link.sh)
  set_target_properties(${target} PROPERTIES CXX_LINKER_LAUNCHER "${korvel_static_shell};${script};${table_file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script} ${table_file})
  # The program loads none of the shared forms and exports none of their symbols.
  add_test(NAME StaticLink.${target}LoadsAndExportsNoneOfItsArchivedLibraries
           COMMAND ${korvel_static_shell} ${CMAKE_SOURCE_DIR}/cmake/check_static_link.sh
                   $<TARGET_FILE:${target}> ${shared_objects})
  list(JOIN S_SWAP " " swap_text)
  message(STATUS "${target}: linked with the static archives of ${swap_text}")
endfunction()
