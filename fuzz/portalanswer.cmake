# The portal's answer to a product check, as the server sends it, through the
# client's reading, the portal client and the product check. The online
# sources are compiled into the target so that coverage guides the fuzzer
# through them; the environment writes its events into a folder of the run.
file(GLOB ZEQ_FUZZ_ONLINE_SOURCES ${PROJECT_SOURCE_DIR}/online/*.cpp)
zeq_add_fuzzer(fuzz_portal_answer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/portal_answer_fuzz.cpp ${ZEQ_FUZZ_ONLINE_SOURCES}
  LIBS zeq_diagnostics zeq_environment zeq_logstore zeq_platform nlohmann_json::nlohmann_json
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/portalanswer
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/portalanswer.dict
  # Room for answers nested deep enough to exhaust a stack that recursed on them.
  OPTIONS -max_len=65536)
target_include_directories(fuzz_portal_answer PRIVATE ${PROJECT_SOURCE_DIR})
# The product check reads the program's own version, as the viewer's does.
zeq_add_version_resource(fuzz_portal_answer)
