# FM voices and piano notes per synthesizer block.
add_executable(synth_voices_bench ${CMAKE_CURRENT_LIST_DIR}/synth_voices_bench.cpp)
target_link_libraries(synth_voices_bench benchmark::benchmark yva_synth)
