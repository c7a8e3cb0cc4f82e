# Command families of skarn against fmsim, and the export table of the command exports.
if(TARGET fmsim_lib)
    zr_test(skarn_commands_tests
        SOURCES
            commands_items_test.cpp
            commands_setup_test.cpp
            commands_ekasa_test.cpp
            commands_queries_test.cpp
            commands_graphics_test.cpp
            commands_safety_test.cpp
        LIBS skarn_objects fmsim_lib)
endif()

# Loads the built libskarn.so and resolves every command export.
zr_test(skarn_commands_export_table_tests SOURCES commands_export_table_test.cpp LIBS ${CMAKE_DL_LIBS})
target_compile_definitions(skarn_commands_export_table_tests PRIVATE SKARN_LIBRARY_FILE="$<TARGET_FILE:skarn>")
add_dependencies(skarn_commands_export_table_tests skarn)
