# NES APU: cost of one emulated frame's worth of sound, from silence to every channel busy.
add_executable(nes_apu_bench ${CMAKE_CURRENT_LIST_DIR}/nes_apu_bench.cpp)
target_link_libraries(nes_apu_bench PRIVATE nes_core benchmark::benchmark)
