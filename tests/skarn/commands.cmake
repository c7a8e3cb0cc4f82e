# Command families of skarn against fmsim.
if(TARGET fmsim_lib)
    zr_test(skarn_commands_tests
        SOURCES
            commands_items_test.cpp
            commands_setup_test.cpp
            commands_ekasa_test.cpp
            commands_queries_test.cpp
            commands_graphics_test.cpp
            commands_safety_test.cpp
        LIBS skarn_objects fmsim_lib testsupport)
endif()

