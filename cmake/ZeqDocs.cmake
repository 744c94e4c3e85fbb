# What every install carries besides the programs: the manual pages (from
# doc/man/*.1.in, with the version and the release month filled in) and, in
# share/doc/<package>/, the copyright file and the changelog.
#
# cmake/debian/changelog has one entry per release, newest first; its latest
# entry must be the project's version, and gives the release's date to the
# manual pages and to the AppStream metainfo (ZEQ_RELEASE_DATE, ZEQ_RELEASE_MONTH).
set(ZEQ_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEQ_CHANGELOG})
file(STRINGS ${ZEQ_CHANGELOG} _zeq_latest LIMIT_COUNT 1)
if(NOT _zeq_latest MATCHES "^${ZEQ_PACKAGE_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${ZEQ_CHANGELOG}: the first line is not a Debian changelog entry of ${ZEQ_PACKAGE_NAME}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${ZEQ_CHANGELOG}: the latest entry is for ${CMAKE_MATCH_1} but the project is "
                      "${PROJECT_VERSION}; add an entry for this release")
endif()
file(STRINGS ${ZEQ_CHANGELOG} _zeq_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _zeq_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${ZEQ_CHANGELOG}: the latest entry has no trailer line with an RFC 2822 date")
endif()
set(_zeq_day ${CMAKE_MATCH_1})
set(_zeq_year ${CMAKE_MATCH_3})
set(_zeq_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(_zeq_month_names January February March April May June July August September October November December)
list(FIND _zeq_months ${CMAKE_MATCH_2} _zeq_month)
if(_zeq_month LESS 0)
  message(FATAL_ERROR "${ZEQ_CHANGELOG}: '${CMAKE_MATCH_2}' is not a month")
endif()
list(GET _zeq_month_names ${_zeq_month} _zeq_month_name)
math(EXPR _zeq_month "${_zeq_month} + 1")
string(LENGTH "${_zeq_day}" _zeq_day_length)
if(_zeq_day_length EQUAL 1)
  set(_zeq_day 0${_zeq_day})
endif()
if(_zeq_month LESS 10)
  set(_zeq_month 0${_zeq_month})
endif()
set(ZEQ_RELEASE_DATE ${_zeq_year}-${_zeq_month}-${_zeq_day})
set(ZEQ_RELEASE_MONTH "${_zeq_month_name} ${_zeq_year}")

# Compressed as Debian wants them: the most, and without a name or time stamp
# so that the same sources give the same package.
find_program(ZEQ_GZIP gzip REQUIRED)
set(_zeq_docs)
function(zeq_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ZEQ_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  set(_zeq_docs ${_zeq_docs} ${output} PARENT_SCOPE)
endfunction()

file(GLOB ZEQ_MANUAL_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1.in)
foreach(source IN LISTS ZEQ_MANUAL_PAGES)
  get_filename_component(page ${source} NAME_WLE)
  configure_file(${source} ${PROJECT_BINARY_DIR}/doc/man/${page} @ONLY)
  zeq_gzip(${PROJECT_BINARY_DIR}/doc/man/${page} ${PROJECT_BINARY_DIR}/doc/man/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/doc/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

zeq_gzip(${ZEQ_CHANGELOG} ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_target(zeq_docs ALL DEPENDS ${_zeq_docs})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZEQ_PACKAGE_NAME})
