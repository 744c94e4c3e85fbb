platform/zeq_platform_autogen/timestamp: \
  /work/main/platform/CMakeLists.txt \
  /work/main/platform/clock.cpp \
  /work/main/platform/clock.h \
  /work/main/platform/datetime.cpp \
  /work/main/platform/datetime.h \
  /work/main/platform/errors.cpp \
  /work/main/platform/errors.h \
  /work/main/platform/process.cpp \
  /work/main/platform/process.h \
  /work/main/platform/sqlite.cpp \
  /work/main/platform/sqlite.h \
  /usr/bin/cmake
