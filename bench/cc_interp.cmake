# Speed of the RV32 interpreter: instructions per second, against qemu-riscv32,
# and the cost of one custom-oscillator block.
add_executable(cc_interp_bench ${CMAKE_CURRENT_LIST_DIR}/cc_interp_bench.cpp)
target_link_libraries(cc_interp_bench PRIVATE benchmark::benchmark cc_rv32)
