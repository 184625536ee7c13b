# The four-node detection's reference shapes are data of the module: the JSON file
# beside this one is turned into array initialisers at build time and compiled in.
set(shapes_json ${CMAKE_CURRENT_SOURCE_DIR}/flow/data/flow4_reference_shapes.json)
set(shapes_inc ${CMAKE_CURRENT_BINARY_DIR}/flow/reference_shapes.inc)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/flow)
add_custom_command(OUTPUT ${shapes_inc}
                   COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/flow/data/embed_shapes.py ${shapes_json} ${shapes_inc}
                   DEPENDS ${shapes_json} ${CMAKE_CURRENT_SOURCE_DIR}/flow/data/embed_shapes.py
                   COMMENT "Embedding the four-node reference shapes")
target_sources(tovalux_kernels PRIVATE ${shapes_inc})
target_include_directories(tovalux_kernels PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/flow)
