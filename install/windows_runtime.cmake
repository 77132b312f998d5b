# What the programs need beside them on Windows: Qt's plugins (the platform, the SQLite driver,
# SVG icons and images, TLS through Schannel, the Windows style) and every DLL the programs and
# plugins load, found by reading their import tables. Searched in the Windows prefix
# (VRILA_WINDOWS_PREFIX, see cmake/mingw-w64-x86_64.cmake) and the compiler's runtime folders.
set(qt_plugin_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
set(qt_bin_dir "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(windows_plugins
  platforms/qwindows.dll platforms/qoffscreen.dll sqldrivers/qsqlite.dll iconengines/qsvgicon.dll
  imageformats/qsvg.dll tls/qschannelbackend.dll styles/qwindowsvistastyle.dll)
set(plugin_files "")
foreach(plugin IN LISTS windows_plugins)
  if(EXISTS "${qt_plugin_dir}/${plugin}")
    get_filename_component(plugin_folder "${plugin}" DIRECTORY)
    install(FILES "${qt_plugin_dir}/${plugin}" DESTINATION ${plugin_folder})
    list(APPEND plugin_files "${qt_plugin_dir}/${plugin}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE libgcc_file
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_runtime_dir "${libgcc_file}" DIRECTORY)
set(runtime_dirs "${qt_bin_dir}" "${VRILA_WINDOWS_PREFIX}/bin" "${gcc_runtime_dir}"
    "/usr/${VRILA_MINGW_TRIPLET}/lib")

install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND [==[${CMAKE_OBJDUMP}]==])
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES [==[$<TARGET_FILE:vrila>]==] [==[$<TARGET_FILE:updater>]==]
    LIBRARIES ${plugin_files}
    DIRECTORIES ${runtime_dirs}
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR system
    PRE_EXCLUDE_REGEXES [==[^api-ms-]==] [==[^ext-ms-]==]
    POST_EXCLUDE_REGEXES [==[.*[/\\\\][Ss]ystem32[/\\\\].*]==])
  # What was not found is Windows' own (kernel32, user32, ...).
  foreach(dll IN LISTS found)
    file(INSTALL \"\${dll}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
  endforeach()
")

# cpack -G NSIS: a per-machine installer into Program Files with a Start menu entry and an
# uninstaller.
set(CPACK_GENERATOR NSIS PARENT_SCOPE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vrila PARENT_SCOPE)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64" PARENT_SCOPE)
set(CPACK_PACKAGE_EXECUTABLES vrila Vrila PARENT_SCOPE)
set(CPACK_NSIS_PACKAGE_NAME Vrila PARENT_SCOPE)
set(CPACK_NSIS_DISPLAY_NAME Vrila PARENT_SCOPE)
set(CPACK_NSIS_INSTALLED_ICON_NAME vrila.exe PARENT_SCOPE)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON PARENT_SCOPE)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY . PARENT_SCOPE)
set(CPACK_PACKAGE_FILE_NAME "Vrila-${PROJECT_VERSION}-win64" PARENT_SCOPE)
