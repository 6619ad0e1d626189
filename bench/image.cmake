# Framebuffer blit throughput against memcpy of a full frame.
add_executable(image_bench ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp)
target_link_libraries(image_bench PRIVATE benchmark::benchmark surf_backend_sdl surf_engine)
