# A 20-item sale from the input folder with the main window as the model's user interface, offscreen
# on the Qt main loop, beside the same program waiting with no bill.
if(TARGET app AND TARGET fmsim)
    zr_bench(main_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp LIBS app model)
    add_dependencies(main_window fmsim)
    target_compile_definitions(main_window PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()
