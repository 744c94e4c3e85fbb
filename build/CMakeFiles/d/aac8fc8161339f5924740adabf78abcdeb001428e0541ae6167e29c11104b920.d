logstore/zeq_logstore_autogen/timestamp: \
  /work/main/logstore/CMakeLists.txt \
  /work/main/logstore/logfileformat.cpp \
  /work/main/logstore/logfileformat.h \
  /usr/bin/cmake
