# The sky's detail textures (sky/generate.cpp) and its ten built-in pictures (sky/previews.cpp, as
# baseline JPEG files), drawn at build time into the renderer's build folder; the renderer places
# them in its read-only data (../CMakeLists.txt).
# The top folder reads this file before every package, so that the programs and the commands that
# run them are declared first: ninja starts the steps that are ready in the order they were
# declared, and declared with the renderer, after the other libraries, they waited behind those
# libraries' files. Declared with the renderer, the commands also counted among its steps, so that
# every file of the renderer and of everything that links it waited for the drawing (in the
# sanitizer build the program's test batches started 160 s late).
set(korvel_sky_dir ${CMAKE_BINARY_DIR}/libs/korvel-render/sky)

# `generator` draws the files (ARGN) into the folder at build time (without the sanitizers'
# leak report: the generators are built with them too).
function(korvel_sky_drawing generator comment)
  add_custom_command(
    OUTPUT ${ARGN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvel_sky_dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:${generator}> ${korvel_sky_dir}
    DEPENDS ${generator}
    COMMENT "${comment}"
    VERBATIM)
endfunction()

add_executable(korvel_sky_generator ${CMAKE_CURRENT_LIST_DIR}/generate.cpp)
set(korvel_sky_files)
foreach(name IN ITEMS clouds-bc4 stars-bc4 clouds-r8 stars-r8)
  list(APPEND korvel_sky_files ${korvel_sky_dir}/${name}.ktx2)
endforeach()
korvel_sky_drawing(korvel_sky_generator "Drawing the sky's detail textures" ${korvel_sky_files})
add_custom_target(korvel_sky_textures DEPENDS ${korvel_sky_files})

find_package(JPEG REQUIRED)
add_executable(korvel_sky_preview_generator ${CMAKE_CURRENT_LIST_DIR}/previews.cpp)
target_link_libraries(korvel_sky_preview_generator PRIVATE JPEG::JPEG)
set(korvel_preview_files)
foreach(k RANGE 0 9)
  list(APPEND korvel_preview_files ${korvel_sky_dir}/preview-${k}.jpg)
endforeach()
korvel_sky_drawing(korvel_sky_preview_generator "Drawing the built-in sky pictures" ${korvel_preview_files})
add_custom_target(korvel_sky_previews DEPENDS ${korvel_preview_files})
