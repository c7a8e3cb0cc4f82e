# Command-bill answers without a device: the status and bill-result documents per second beside
# the info-file text, and the sales-summary document and print text over 100,000 stored sales.
if(TARGET reportstext)
    zr_bench(reports_bench SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/reports_documents.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reports_summary.cpp
        LIBS reportstext)
endif()

# The status and bill-result documents read through the model from the simulated fiscal module
# (a process of its own), beside the bare device reads and the document built in memory.
if(TARGET model AND TARGET fmsim)
    zr_bench(reports_device SOURCES ${CMAKE_CURRENT_LIST_DIR}/reports_device.cpp LIBS model)
    add_dependencies(reports_device fmsim)
    target_compile_definitions(reports_device PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()
