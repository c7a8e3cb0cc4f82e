# Command-bill answers without a device: the status and bill-result documents per second, beside
# the info-file text of the same snapshot.
if(TARGET reportstext)
    zr_bench(reports_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reports_documents.cpp LIBS reportstext)
endif()
