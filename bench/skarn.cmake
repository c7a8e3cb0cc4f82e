# Command round trips through libskarn.so against fmsim on loopback, beside a plain socket.
if(TARGET skarn AND TARGET fmsim_lib)
    zr_bench(skarn_roundtrip SOURCES ${CMAKE_CURRENT_LIST_DIR}/skarn_roundtrip.cpp LIBS skarn fmsim_lib)
endif()
