tests/platform/platform_datetime_test_autogen/timestamp: \
  /work/main/tests/platform/CMakeLists.txt \
  /work/main/tests/platform/datetime_test.cpp \
  /usr/bin/cmake
