# Writes the text of one batch of the replay program:
#
#     cmake -DOUTPUT=<file> -DSOURCES=<target files, joined by |> -P replay_batch.cmake
#
# The fuzz targets' files compile as one unit, each in a namespace of its own (fuzz_<name>), so
# that the file-local helpers and namespace aliases of two targets cannot meet, with its
# LLVMFuzzerTestOneInput renamed korvel_fuzz_replay_<name> for the replay main's table. A target's
# own includes (the lines that start with #include, which a target keeps at its top and outside
# any condition) come first, outside its namespace, so that its includes inside the namespace find
# their headers already read. The macros a target defines are put back as they were after it. A
# target that opens a namespace of the system's (to specialise a template, say) fails to compile
# here, and would take its code out of the namespace first. The file is rewritten only when it
# changes.
string(REPLACE "|" ";" sources "${SOURCES}")
set(text "// Written by tests/fuzz/support/replay_batch.cmake from the fuzz targets named below.\n")
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME_WE)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  file(STRINGS ${source} defines REGEX "^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*")
  set(macros FUZZ_CHECK FUZZ_CHECK_MSG LLVMFuzzerTestOneInput)
  foreach(line IN LISTS defines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*).*$" "\\1" macro "${line}")
    list(APPEND macros ${macro})
  endforeach()
  list(REMOVE_DUPLICATES macros)
  string(APPEND text "\n// ${name}\n")
  foreach(line IN LISTS includes)
    string(APPEND text "${line}\n")
  endforeach()
  foreach(macro IN LISTS macros)
    string(APPEND text "#pragma push_macro(\"${macro}\")\n")
  endforeach()
  string(APPEND text "#undef LLVMFuzzerTestOneInput\n"
                     "#define LLVMFuzzerTestOneInput korvel_fuzz_replay_${name}\n"
                     "namespace fuzz_${name} {\n"
                     "#include \"${source}\"\n"
                     "}  // namespace fuzz_${name}\n")
  foreach(macro IN LISTS macros)
    string(APPEND text "#pragma pop_macro(\"${macro}\")\n")
  endforeach()
endforeach()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
