# Text: built-in font preparation and a 1,000-glyph label redrawn per frame.
add_executable(text_bench ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp)
target_link_libraries(text_bench PRIVATE benchmark::benchmark surf_engine surf_backend_sdl)
