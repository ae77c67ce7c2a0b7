# The Windows installer: the program with every DLL and plug-in it loads, made by CPack with NSIS as
# Lumora-<version>-win64.exe. Installed per user, without administrator rights.

set(sdk ${LUMORA_WINDOWS_SDK})
# Qt's plug-ins beside the program, as Qt looks for them there: the window system, the native style, TLS,
# and the picture formats a caption background may come in.
set(qt_plugins platforms/qwindows styles/qwindowsvistastyle tls/qopensslbackend imageformats/qjpeg
    imageformats/qgif imageformats/qico)
# GStreamer's plug-ins the program's pipelines and device monitor use (audio/Gst.h names the elements).
set(gst_plugins coreelements app audioconvert audioresample audiotestsrc autodetect directsound playback
    typefindfunctions volume wasapi wavparse)

set(plugin_files)
foreach(plugin IN LISTS qt_plugins)
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${sdk}/plugins/${plugin}.dll DESTINATION ${folder})
    list(APPEND plugin_files ${sdk}/plugins/${plugin}.dll)
endforeach()
foreach(plugin IN LISTS gst_plugins)
    install(FILES ${sdk}/lib/gstreamer-1.0/libgst${plugin}.dll DESTINATION gstreamer/lib/gstreamer-1.0)
    list(APPEND plugin_files ${sdk}/lib/gstreamer-1.0/libgst${plugin}.dll)
endforeach()
set(scanner ${sdk}/libexec/gstreamer-1.0/gst-plugin-scanner.exe)
install(PROGRAMS ${scanner} DESTINATION gstreamer/libexec/gstreamer-1.0)
# Qt's own Spanish texts (its dialogs' buttons) are the same files on every system.
install(FILES /usr/share/qt6/translations/qtbase_es.qm DESTINATION translations)

install(TARGETS lumora RUNTIME DESTINATION .)
# The DLLs are the build's own list: whatever the program, the scanner and the plug-ins import, found in the
# SDK and the compiler's runtime, goes beside the program (deploy.cmake.in).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll OUTPUT_VARIABLE runtime
    OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtime_dir ${runtime} DIRECTORY)
set(dll_dirs ${sdk}/bin ${runtime_dir} /usr/x86_64-w64-mingw32/lib)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deploy.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/deploy.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/deploy.cmake)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The operator's guides with their pictures beside the program, where it opens them.
install(FILES ${guides} ${guide_pictures} DESTINATION .)

# CPack's NSIS script asks for administrator rights and installs for all users when it may; ours stays with the
# user who runs it (its own programs folder, its own Start menu and list of installed programs).
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in template)
string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel user" template "${template}")
string(REPLACE "SetShellVarContext all" "SetShellVarContext current" template "${template}")
string(REPLACE "StrCpy $SV_ALLUSERS \"AllUsers\"" "StrCpy $SV_ALLUSERS \"JustMe\"" template "${template}")
string(REPLACE "$DOCUMENTS\\" "@CPACK_NSIS_INSTALL_ROOT@\\" template "${template}")
# A 64-bit installer, which runs where the 64-bit program runs.
string(REPLACE ";Include Modern UI" "Target amd64-unicode\n;Include Modern UI" template "${template}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/nsis/NSIS.template.in "${template}")
file(COPY ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.InstallOptions.ini.in DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/nsis)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_BINARY_DIR}/nsis)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Lumora)
# The installer's own registry keys go under these; the program's settings (VeloraArvel\NorvaSuite) are
# elsewhere, so the uninstaller leaves them.
set(CPACK_PACKAGE_VENDOR "Lumora maintainers")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Lumora)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Lumora)
set(CPACK_PACKAGE_FILE_NAME Lumora-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live-translate the sermon into captions for the church hall")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_EXECUTABLES lumora "Velora Lumora")
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
set(CPACK_NSIS_PACKAGE_NAME "Velora Lumora")
set(CPACK_NSIS_DISPLAY_NAME "Velora Lumora")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/assets/appicon.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/assets/appicon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME lumora.exe)
set(CPACK_NSIS_URL_INFO_ABOUT ${LUMORA_HOMEPAGE})
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_STRIP_FILES ON)
include(CPack)
