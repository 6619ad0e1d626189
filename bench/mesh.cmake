# Mesh rasteriser: a 5,120-triangle sphere into a 400 x 400 image.
add_executable(mesh_bench ${CMAKE_CURRENT_LIST_DIR}/mesh_bench.cpp)
target_include_directories(mesh_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests/mesh)
target_link_libraries(mesh_bench PRIVATE benchmark::benchmark surf_engine)
