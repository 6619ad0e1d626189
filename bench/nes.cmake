# NES core: emulated frames per second on a busy scene (scrolling, 64 moving sprites,
# OAM DMA every frame, a CPU that never idles).
add_executable(nes_bench ${CMAKE_CURRENT_LIST_DIR}/nes_bench.cpp)
target_link_libraries(nes_bench PRIVATE nes_core benchmark::benchmark)
