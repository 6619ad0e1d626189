# Graphics engine frame costs, as ratios to a memset of the framebuffer.
add_executable(surfer_bench ${CMAKE_CURRENT_LIST_DIR}/surfer_bench.cpp)
target_link_libraries(surfer_bench PRIVATE benchmark::benchmark surf_engine surf_backend_sdl)
