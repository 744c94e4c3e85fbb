# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "RelWithDebInfo")
  file(REMOVE_RECURSE
  "logstore/CMakeFiles/zeq_logstore_autogen.dir/AutogenUsed.txt"
  "logstore/CMakeFiles/zeq_logstore_autogen.dir/ParseCache.txt"
  "logstore/zeq_logstore_autogen"
  "platform/CMakeFiles/zeq_platform_autogen.dir/AutogenUsed.txt"
  "platform/CMakeFiles/zeq_platform_autogen.dir/ParseCache.txt"
  "platform/zeq_platform_autogen"
  "tests/platform/CMakeFiles/platform_datetime_test_autogen.dir/AutogenUsed.txt"
  "tests/platform/CMakeFiles/platform_datetime_test_autogen.dir/ParseCache.txt"
  "tests/platform/platform_datetime_test_autogen"
  )
endif()
