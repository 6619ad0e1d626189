# Synthesizer block rendering benchmark.
add_executable(synth_bench ${CMAKE_CURRENT_LIST_DIR}/synth_bench.cpp)
target_link_libraries(synth_bench benchmark::benchmark yva_synth)
