# The renderer's libFuzzer target, built by the fuzz preset.
add_executable(renderer_mesh_fuzz ${CMAKE_CURRENT_LIST_DIR}/renderer_mesh_fuzz.cpp)
target_link_libraries(renderer_mesh_fuzz PRIVATE qm_renderer qm_warnings)
target_link_options(renderer_mesh_fuzz PRIVATE -fsanitize=fuzzer)
