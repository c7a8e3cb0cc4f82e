# A 20-item receipt through the adapter's receipt sequence against fmsim, beside the same
# requests sent through libskarn.so directly.
if(TARGET adapter AND TARGET fmsim_lib)
    zr_bench(adapter_receipt SOURCES ${CMAKE_CURRENT_LIST_DIR}/adapter_receipt.cpp LIBS adapter fmsim_lib)
endif()
