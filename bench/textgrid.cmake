# Text grids and text edits: a full-screen grid redraw against a fill of the
# same area, and a keystroke at the end of a 20 KB text area.
add_executable(textgrid_bench ${CMAKE_CURRENT_LIST_DIR}/textgrid_bench.cpp)
target_link_libraries(textgrid_bench PRIVATE benchmark::benchmark surf_engine surf_backend_sdl)
