# Compile speed of the C-subset compiler against gcc -O0 -c on the same source.
add_executable(cc_bench ${CMAKE_CURRENT_LIST_DIR}/cc_bench.cpp)
target_link_libraries(cc_bench PRIVATE benchmark::benchmark cc_compiler)
