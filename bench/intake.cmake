# Bill intake: parsing a 100-item fiscal bill, and bills per second through the TCP bill server.
if(TARGET intake)
    zr_bench(intake_bench SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/intake_parse.cpp
        ${CMAKE_CURRENT_LIST_DIR}/intake_tcp.cpp
        LIBS intake)
endif()
