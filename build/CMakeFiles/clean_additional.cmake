# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "RelWithDebInfo")
  file(REMOVE_RECURSE
  "app/CMakeFiles/zeq_viewer_model_autogen.dir/AutogenUsed.txt"
  "app/CMakeFiles/zeq_viewer_model_autogen.dir/ParseCache.txt"
  "app/zeq_viewer_model_autogen"
  "logstore/CMakeFiles/zeq_logstore_autogen.dir/AutogenUsed.txt"
  "logstore/CMakeFiles/zeq_logstore_autogen.dir/ParseCache.txt"
  "logstore/zeq_logstore_autogen"
  "platform/CMakeFiles/zeq_platform_autogen.dir/AutogenUsed.txt"
  "platform/CMakeFiles/zeq_platform_autogen.dir/ParseCache.txt"
  "platform/zeq_platform_autogen"
  "tests/platform/CMakeFiles/platform_datetime_test_autogen.dir/AutogenUsed.txt"
  "tests/platform/CMakeFiles/platform_datetime_test_autogen.dir/ParseCache.txt"
  "tests/platform/platform_datetime_test_autogen"
  "tools/samplelog/CMakeFiles/zeq-make-sample-log_autogen.dir/AutogenUsed.txt"
  "tools/samplelog/CMakeFiles/zeq-make-sample-log_autogen.dir/ParseCache.txt"
  "tools/samplelog/CMakeFiles/zeq_samplelog_autogen.dir/AutogenUsed.txt"
  "tools/samplelog/CMakeFiles/zeq_samplelog_autogen.dir/ParseCache.txt"
  "tools/samplelog/zeq-make-sample-log_autogen"
  "tools/samplelog/zeq_samplelog_autogen"
  "tools/zeqlog/CMakeFiles/zeq_zeqlog_commands_autogen.dir/AutogenUsed.txt"
  "tools/zeqlog/CMakeFiles/zeq_zeqlog_commands_autogen.dir/ParseCache.txt"
  "tools/zeqlog/CMakeFiles/zeqlog_autogen.dir/AutogenUsed.txt"
  "tools/zeqlog/CMakeFiles/zeqlog_autogen.dir/ParseCache.txt"
  "tools/zeqlog/zeq_zeqlog_commands_autogen"
  "tools/zeqlog/zeqlog_autogen"
  )
endif()
