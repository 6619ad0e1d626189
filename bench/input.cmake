# Input costs: pixel-exact collision tests, touch dispatch into a full scene
# and the SDL event pump.
add_executable(input_bench ${CMAKE_CURRENT_LIST_DIR}/input_bench.cpp)
target_link_libraries(input_bench PRIVATE benchmark::benchmark surf_engine surf_backend_sdl)
