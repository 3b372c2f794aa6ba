# The programs that draw the sky's detail textures and built-in pictures at build time. They are
# declared from the top folder before every package (see there); the commands that run them stay
# with the renderer (../CMakeLists.txt).
add_executable(korvel_sky_generator ${CMAKE_CURRENT_LIST_DIR}/generate.cpp)
find_package(JPEG REQUIRED)
add_executable(korvel_sky_preview_generator ${CMAKE_CURRENT_LIST_DIR}/previews.cpp)
target_link_libraries(korvel_sky_preview_generator PRIVATE JPEG::JPEG)
