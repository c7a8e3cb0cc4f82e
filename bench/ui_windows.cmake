# A coin count and a deposit from the window's click until the simulated fiscal module has closed
# the document, beside the same bill texts handed to the model directly.
if(TARGET ui AND TARGET fmsim)
    zr_bench(ui_windows SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_windows.cpp LIBS ui model)
    add_dependencies(ui_windows fmsim)
    target_compile_definitions(ui_windows PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()
