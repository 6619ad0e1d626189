# Cost of compiled custom oscillators and of a compiled bus effect in the engine's block.
add_executable(cc_synth_bench ${CMAKE_CURRENT_LIST_DIR}/cc_synth_bench.cpp)
target_link_libraries(cc_synth_bench PRIVATE benchmark::benchmark cc_synth)
