# A location bill from the input folder to the model's info callback, with the simulated fiscal
# module in a process of its own (so the process CPU time is the program's), beside the bare
# location request; one forced snapshot refresh beside the bare E21 read.
if(TARGET model AND TARGET fmsim)
    zr_bench(model_bill SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_bill.cpp LIBS model)
    add_dependencies(model_bill fmsim)
    target_compile_definitions(model_bill PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()

# A 20-item sale from the input folder to its updated sale and info file, beside the same receipt
# through the adapter alone; the synchronisation over 1,000 pending sales, beside reading those rows
# alone and the same module questions alone.
if(TARGET model AND TARGET fmsim)
    zr_bench(model_sales SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_sales.cpp LIBS model)
    add_dependencies(model_sales fmsim)
    target_compile_definitions(model_sales PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()

# A sale over the TCP bill server and its question, until the answer has come, beside the same
# receipt and snapshot read through the adapter alone.
if(TARGET model AND TARGET fmsim)
    zr_bench(model_tcp SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_tcp.cpp LIBS model)
    add_dependencies(model_tcp fmsim)
    target_compile_definitions(model_tcp PRIVATE FMSIM_PROGRAM="$<TARGET_FILE:fmsim>")
endif()
