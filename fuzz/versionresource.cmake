# The version resource section parser. Its source is compiled into the target
# so that the sanitizers and coverage see it; the rest comes from zeq_platform.
zeq_add_fuzzer(fuzz_versionresource
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/versionresource_fuzz.cpp ${PROJECT_SOURCE_DIR}/platform/versionresource.cpp
  LIBS zeq_platform
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/versionresource)
