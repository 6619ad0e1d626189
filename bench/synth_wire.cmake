# Wire-message parsing rate and engine-mutex hold times of the change queue.
add_executable(synth_wire_bench ${CMAKE_CURRENT_LIST_DIR}/synth_wire_bench.cpp)
target_link_libraries(synth_wire_bench benchmark::benchmark yva_synth)
