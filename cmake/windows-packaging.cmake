# Windows resources and packages, for the cross build with
# cmake/mingw-w64-x86_64.cmake (include this file only when WIN32).
#
#   qinghe_windows_manifest(target [DESCRIPTION text])
#       compiles packaging/windows/qinghe.rc into an executable: the manifest
#       (UTF-8 process code page, asInvoker) and version information.
#   windows-zip        builds qinghe-VERSION-win64.zip: qinghe.exe,
#                      qinghe-accounts.exe, qinghe-print.exe, qinghe-web.exe
#                      and 使用说明.txt, side by side.
#   windows-installer  builds qinghe-VERSION-setup.exe with makensis.
# Both packages are made from one staging folder of stripped copies,
# windows-stage/ in the build folder.
enable_language(RC)

get_filename_component(QINGHE_WINDOWS_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows" ABSOLUTE)
set(QINGHE_WINDOWS_RC "${QINGHE_WINDOWS_PACKAGING_DIR}/qinghe.rc")
set(QINGHE_WINDOWS_MANIFEST "${QINGHE_WINDOWS_PACKAGING_DIR}/qinghe.manifest")
set(QINGHE_WINDOWS_GUIDE "${QINGHE_WINDOWS_PACKAGING_DIR}/使用说明.txt")
set(QINGHE_WINDOWS_NSI "${QINGHE_WINDOWS_PACKAGING_DIR}/installer.nsi")

function(qinghe_windows_manifest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  if(NOT arg_DESCRIPTION)
    set(arg_DESCRIPTION "青禾")
  endif()
  target_sources(${target} PRIVATE "${QINGHE_WINDOWS_RC}")
  set(info_dir "${CMAKE_CURRENT_BINARY_DIR}/qinghe-rc/${target}")
  # windres reads these itself; the build learns of them only here.
  set_property(SOURCE "${QINGHE_WINDOWS_RC}" TARGET_DIRECTORY ${target}
    APPEND PROPERTY OBJECT_DEPENDS "${QINGHE_WINDOWS_MANIFEST}" "${info_dir}/qinghe-rc-info.h")
  file(GENERATE OUTPUT "${info_dir}/qinghe-rc-info.h" CONTENT
"#define QINGHE_RC_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define QINGHE_RC_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define QINGHE_RC_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define QINGHE_RC_VERSION_STRING \"${PROJECT_VERSION}\"
#define QINGHE_RC_FILE_NAME \"$<TARGET_FILE_NAME:${target}>\"
#define QINGHE_RC_DESCRIPTION \"${arg_DESCRIPTION}\"
")
  target_compile_definitions(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:QINGHE_RC_HAVE_INFO>)
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${info_dir}>)
endfunction()

set(QINGHE_WINDOWS_STAGE_DIR "${CMAKE_BINARY_DIR}/windows-stage")
set(qinghe_stage_stamp "${CMAKE_BINARY_DIR}/windows-stage.stamp")
set(qinghe_strip_commands)
if(CMAKE_STRIP)
  set(qinghe_strip_commands
    COMMAND "${CMAKE_STRIP}" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe.exe" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe-accounts.exe"
      "${QINGHE_WINDOWS_STAGE_DIR}/qinghe-print.exe" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe-web.exe")
endif()
add_custom_command(OUTPUT "${qinghe_stage_stamp}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${QINGHE_WINDOWS_STAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${QINGHE_WINDOWS_STAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:qinghe>" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe.exe"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:qinghe-accounts>" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe-accounts.exe"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:qinghe-print>" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe-print.exe"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:qinghe-web>" "${QINGHE_WINDOWS_STAGE_DIR}/qinghe-web.exe"
  COMMAND "${CMAKE_COMMAND}" -E copy "${QINGHE_WINDOWS_GUIDE}" "${QINGHE_WINDOWS_STAGE_DIR}/使用说明.txt"
  ${qinghe_strip_commands}
  COMMAND "${CMAKE_COMMAND}" -E touch "${qinghe_stage_stamp}"
  DEPENDS qinghe qinghe-accounts qinghe-print qinghe-web "${QINGHE_WINDOWS_GUIDE}"
  COMMENT "Staging the Windows programs and guide"
  VERBATIM)

# cmake's own zip writer marks the names as UTF-8, so that Windows shows
# 使用说明.txt correctly (Info-ZIP's zip does not set that flag). It reads file
# names by the locale, so the packing steps run in a UTF-8 one whatever the
# build machine's is (a bare system has none set).
set(qinghe_utf8 "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8)
set(QINGHE_WINDOWS_ZIP "${CMAKE_BINARY_DIR}/qinghe-${PROJECT_VERSION}-win64.zip")
add_custom_command(OUTPUT "${QINGHE_WINDOWS_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${QINGHE_WINDOWS_ZIP}"
  COMMAND ${qinghe_utf8} "${CMAKE_COMMAND}" -E tar cf "${QINGHE_WINDOWS_ZIP}" --format=zip -- qinghe.exe qinghe-accounts.exe qinghe-print.exe qinghe-web.exe
    使用说明.txt
  WORKING_DIRECTORY "${QINGHE_WINDOWS_STAGE_DIR}"
  DEPENDS "${qinghe_stage_stamp}"
  COMMENT "Packing ${QINGHE_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(windows-zip DEPENDS "${QINGHE_WINDOWS_ZIP}")

find_program(QINGHE_MAKENSIS makensis)
set(QINGHE_WINDOWS_INSTALLER "${CMAKE_BINARY_DIR}/qinghe-${PROJECT_VERSION}-setup.exe")
if(QINGHE_MAKENSIS)
  add_custom_command(OUTPUT "${QINGHE_WINDOWS_INSTALLER}"
    COMMAND ${qinghe_utf8} "${QINGHE_MAKENSIS}" -V2 -INPUTCHARSET UTF8
      "-DQINGHE_VERSION=${PROJECT_VERSION}"
      "-DQINGHE_STAGE_DIR=${QINGHE_WINDOWS_STAGE_DIR}"
      "-DQINGHE_OUTFILE=${QINGHE_WINDOWS_INSTALLER}"
      "${QINGHE_WINDOWS_NSI}"
    DEPENDS "${qinghe_stage_stamp}" "${QINGHE_WINDOWS_NSI}"
    COMMENT "Building ${QINGHE_WINDOWS_INSTALLER}"
    VERBATIM)
  add_custom_target(windows-installer DEPENDS "${QINGHE_WINDOWS_INSTALLER}")
else()
  add_custom_target(windows-installer
    COMMAND "${CMAKE_COMMAND}" -E echo "makensis was not found: bash scripts/ensure-deps.sh windows installs it"
    COMMAND "${CMAKE_COMMAND}" -E false
    VERBATIM)
endif()
