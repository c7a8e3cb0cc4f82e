# Peak memory of parsing one 16 MiB bill (its own operator new counts the heap).
if(TARGET intake)
    zr_bench(bill_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/bill_memory.cpp LIBS intake)
endif()
