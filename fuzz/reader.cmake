# Whole database images through the log reader and the tree model. The model
# sources are compiled into the target so that coverage guides the fuzzer
# through them; SQLite and the lower layers come as they are.
file(GLOB ZEQ_FUZZ_MODEL_SOURCES ${PROJECT_SOURCE_DIR}/app/model/*.cpp)
zeq_add_fuzzer(fuzz_reader
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reader_fuzz.cpp ${ZEQ_FUZZ_MODEL_SOURCES}
  LIBS zeq_logstore Qt6::Core Qt6::Gui PkgConfig::PCRE2_8
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/reader
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/reader.dict)
target_include_directories(fuzz_reader PRIVATE ${PROJECT_SOURCE_DIR})
