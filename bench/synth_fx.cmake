# Synthesizer filter and bus effect benchmarks.
add_executable(synth_fx_bench ${CMAKE_CURRENT_LIST_DIR}/synth_fx_bench.cpp)
target_link_libraries(synth_fx_bench benchmark::benchmark yva_synth)
