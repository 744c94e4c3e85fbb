# The data-file line reader: decoding, line splitting and both record layouts.
# Only the reader and the platform layer are linked; no widgets.
zeq_add_fuzzer(fuzz_refdata_lines
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/refdata_lines_fuzz.cpp ${PROJECT_SOURCE_DIR}/refdata/datafile.cpp
  LIBS zeq_platform Qt6::Core
  SEEDS ${PROJECT_SOURCE_DIR}/refdata/data ${CMAKE_CURRENT_SOURCE_DIR}/seeds/refdata)
target_include_directories(fuzz_refdata_lines PRIVATE ${PROJECT_SOURCE_DIR})
