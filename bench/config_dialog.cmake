# The configuration window's first showing (its cards loaded, the device's values on the load
# worker) and one save, beside the device reads and the model's reconfiguration alone.
if(TARGET ui AND TARGET fmsim_lib)
    zr_bench(config_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_dialog.cpp LIBS ui model fmsim_lib)
endif()
