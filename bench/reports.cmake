# Command-bill answers without a device: the status and bill-result documents per second beside
# the info-file text, and the sales-summary document and print text over 100,000 stored sales.
if(TARGET reportstext)
    zr_bench(reports_bench SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/reports_documents.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reports_summary.cpp
        LIBS reportstext)
endif()
