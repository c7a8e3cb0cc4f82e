# Sales database: sales stored per second, and each summary kind over 100,000 stored sales.
zr_bench(db_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_bench.cpp LIBS db)
