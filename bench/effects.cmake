# Pixel effects: nanoseconds per pixel of each generator, filter and the fire.
add_executable(effects_bench ${CMAKE_CURRENT_LIST_DIR}/effects_bench.cpp)
target_link_libraries(effects_bench PRIVATE fx_effects benchmark::benchmark)
