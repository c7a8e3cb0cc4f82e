# Command round trips through libskarn.so over a pseudo-terminal, beside a plain exchange on it.
if(TARGET skarn)
    zr_bench(skarn_serial SOURCES ${CMAKE_CURRENT_LIST_DIR}/skarn_serial.cpp LIBS skarn)
endif()
