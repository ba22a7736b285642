# The manual pages, written in Chinese, under man/. They are compressed at build
# time (gzip -9n: no name or time stamp, so the same pages give the same bytes)
# and installed both in the default section and under zh_CN.
if(WIN32)
  return()
endif()

find_program(QINGHE_GZIP gzip REQUIRED)
set(qinghe_man_pages qinghe.1 qinghe-accounts.1 qinghe-print.1 qinghe-web.1)
set(qinghe_man_outputs "")
foreach(page IN LISTS qinghe_man_pages)
  set(source "${PROJECT_SOURCE_DIR}/man/${page}")
  set(output "${PROJECT_BINARY_DIR}/man/${page}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/man"
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" "${QINGHE_GZIP}" "${source}" "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND qinghe_man_outputs "${output}")
endforeach()
add_custom_target(qinghe-man-pages ALL DEPENDS ${qinghe_man_outputs})

foreach(section_dir IN ITEMS "${CMAKE_INSTALL_MANDIR}/man1" "${CMAKE_INSTALL_MANDIR}/zh_CN/man1")
  install(FILES ${qinghe_man_outputs} DESTINATION "${section_dir}")
endforeach()
