# The source revision printed by `tavlix --version`: the commit the tree was configured from, or
# forty zeros when the tree is not a git checkout (a source archive, say).
set(KORVEL_REVISION "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --verify HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE revision_out OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE revision_rc ERROR_QUIET)
  if(revision_rc EQUAL 0 AND revision_out MATCHES "^[0-9a-f]+$")
    string(LENGTH "${revision_out}" revision_len)
    if(revision_len EQUAL 40)
      set(KORVEL_REVISION "${revision_out}")
    endif()
  endif()
endif()
# Reconfigure when HEAD moves, so a rebuild after a commit prints the new revision.
if(GIT_FOUND AND NOT KORVEL_REVISION MATCHES "^0+$")
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --symbolic-full-name HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE head_ref
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(ref HEAD ${head_ref})
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${ref}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE ref_file
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(ref_file AND EXISTS ${ref_file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_file})
    endif()
  endforeach()
endif()
