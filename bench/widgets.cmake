# Widget costs: face generation and a drag frame in a screen full of widgets.
add_executable(widgets_bench ${CMAKE_CURRENT_LIST_DIR}/widgets_bench.cpp)
target_link_libraries(widgets_bench PRIVATE benchmark::benchmark surf_engine surf_backend_sdl)
