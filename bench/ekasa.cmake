# Receipt text of a 100-item fiscal bill read into a finished EKasa::Receipt.
zr_bench(ekasa_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/ekasa_reader.cpp LIBS ekasa)
