# Vector drawing: fill throughput and stroke cost in points.
add_executable(draw_bench ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp)
target_link_libraries(draw_bench PRIVATE benchmark::benchmark surf_engine surf_backend_sdl)

