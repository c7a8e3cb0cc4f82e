# Resident memory of the fmsim program after many receipts over loopback.
if(TARGET fmsim)
    zr_bench(fmsim_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/fmsim_memory.cpp LIBS fmsim_lib)
    add_dependencies(fmsim_memory fmsim)
    target_compile_definitions(fmsim_memory PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()
