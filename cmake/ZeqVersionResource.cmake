# zeq_add_version_resource(<target> [FILE_VERSION a.b.c.d] [PRODUCT_VERSION a.b.c.d]
#     [PRODUCT_NAME text] [FILE_DESCRIPTION text] [COMPANY_NAME text] [INTERNAL_NAME text]
#     [LEGAL_COPYRIGHT text] [LEGAL_TRADEMARKS text] [COMMENTS text] [FILE_FLAGS number])
# Embeds the version resource section in an executable after each link. The
# defaults come from the project: its version, ZEQ_PRODUCT_NAME, company Quarn,
# English (United Kingdom) with the Unicode code page.
function(zeq_add_version_resource target)
  cmake_parse_arguments(ARG ""
    "FILE_VERSION;PRODUCT_VERSION;PRODUCT_NAME;FILE_DESCRIPTION;COMPANY_NAME;INTERNAL_NAME;LEGAL_COPYRIGHT;LEGAL_TRADEMARKS;COMMENTS;FILE_FLAGS"
    "" ${ARGN})
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "zeq_add_version_resource needs objcopy")
  endif()
  string(TIMESTAMP _year "%Y" UTC)
  foreach(pair
      "FILE_VERSION|${PROJECT_VERSION}" "PRODUCT_NAME|${ZEQ_PRODUCT_NAME}" "COMPANY_NAME|Quarn"
      "INTERNAL_NAME|${target}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 _key)
    list(GET pair 1 _default)
    if(NOT DEFINED ARG_${_key})
      set(ARG_${_key} "${_default}")
    endif()
  endforeach()
  if(NOT DEFINED ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION "${ARG_FILE_VERSION}")
  endif()
  if(NOT DEFINED ARG_FILE_DESCRIPTION)
    set(ARG_FILE_DESCRIPTION "${ARG_PRODUCT_NAME}")
  endif()
  if(NOT DEFINED ARG_LEGAL_COPYRIGHT)
    set(ARG_LEGAL_COPYRIGHT "Copyright © ${_year} ${ARG_COMPANY_NAME}")
  endif()
  if(NOT DEFINED ARG_FILE_FLAGS)
    set(ARG_FILE_FLAGS "$<IF:$<CONFIG:Debug>,0x1,0x0>")  # DebugBuild
  endif()

  set(_key 080904B0)
  set(_values
    --value "${_key}:CompanyName=${ARG_COMPANY_NAME}"
    --value "${_key}:FileDescription=${ARG_FILE_DESCRIPTION}"
    --value "${_key}:FileVersion=${ARG_FILE_VERSION}"
    --value "${_key}:InternalName=${ARG_INTERNAL_NAME}"
    --value "${_key}:LegalCopyright=${ARG_LEGAL_COPYRIGHT}"
    --value "${_key}:OriginalFilename=$<TARGET_FILE_NAME:${target}>"
    --value "${_key}:ProductName=${ARG_PRODUCT_NAME}"
    --value "${_key}:ProductVersion=${ARG_PRODUCT_VERSION}")
  if(DEFINED ARG_LEGAL_TRADEMARKS)
    list(APPEND _values --value "${_key}:LegalTrademarks=${ARG_LEGAL_TRADEMARKS}")
  endif()
  if(DEFINED ARG_COMMENTS)
    list(APPEND _values --value "${_key}:Comments=${ARG_COMMENTS}")
  endif()

  set(_section ${CMAKE_CURRENT_BINARY_DIR}/${target}.zeqversion)
  add_custom_command(OUTPUT ${_section}
    COMMAND zeq-versionresource --output ${_section}
            --file-version ${ARG_FILE_VERSION} --product-version ${ARG_PRODUCT_VERSION}
            --file-flags ${ARG_FILE_FLAGS} --translation 0809:04B0 ${_values}
    DEPENDS zeq-versionresource
    COMMENT "Version resource of ${target}"
    VERBATIM)
  add_custom_target(${target}_version_resource DEPENDS ${_section})
  add_dependencies(${target} ${target}_version_resource)
  # Relinking rewrites the file, so a changed section must relink the target.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_section})
  # Not loaded into memory: readers take it from the file. strip keeps it.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .zeq_version=${_section}
            --set-section-flags .zeq_version=contents,readonly $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
