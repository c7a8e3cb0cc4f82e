# Command round trips through libskarn.so over a pseudo-terminal against fmsim, beside a plain exchange on it.
if(TARGET skarn AND TARGET fmsim_lib)
    zr_bench(skarn_serial SOURCES ${CMAKE_CURRENT_LIST_DIR}/skarn_serial.cpp LIBS skarn fmsim_lib)
endif()
