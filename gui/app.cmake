# The Qt Quick application `qorvane`: shell, root view and window frame, with the QML module "Qorvane".
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick QuickControls2 QuickTest Test DBus Svg Concurrent)
qt_standard_project_setup()

# Qt side of the window (the Qt-free logic is qorv_gui_logic). Everything but main(), so the tests drive the same window the program shows.
qt_add_library(qorv_shell STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/shell.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell.h
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.h
  ${CMAKE_CURRENT_SOURCE_DIR}/view/app_view.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/view/app_view.h
  ${CMAKE_CURRENT_SOURCE_DIR}/view/poll_task.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/view/poll_task.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/appearance.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/appearance.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/key_translator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/key_translator.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/theme.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui/theme.h
)
qt_add_qml_module(qorv_shell
  URI Qorvane
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Qorvane
  DEPENDENCIES QtQuick
  QML_FILES
    qml/Main.qml
    qml/Toolbar.qml
    qml/StartScreen.qml
    qml/ScanningScreen.qml
    qml/FailedScreen.qml
    qml/ReadyScreen.qml
    qml/IconButton.qml
    qml/Segmented.qml
    qml/PrimaryButton.qml
)
# The embedded icons, at ":/icons/<name>.svg" as the views name them.
qt_add_resources(qorv_shell "qorv_icons"
  PREFIX "/"
  FILES
    icons/hard-drive.svg
    icons/copy.svg
    icons/brush-cleaning.svg
    icons/folder-open.svg
    icons/refresh-cw.svg
    icons/settings.svg
)
target_include_directories(qorv_shell PUBLIC ${CMAKE_SOURCE_DIR})
# The generated QML type registration names the headers by file name only.
target_include_directories(qorv_shell PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/view ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_compile_options(qorv_shell PRIVATE ${QORV_WARNINGS})
# Engine headers use names such as "slots" and "signals" that Qt would otherwise take as keywords.
target_compile_definitions(qorv_shell PUBLIC QT_NO_KEYWORDS)
target_link_libraries(qorv_shell PUBLIC
  qorv_gui_logic qorv_core Qt6::Quick Qt6::QuickControls2 Qt6::DBus Qt6::Svg)

# The licence list, made at build time from what an executable linked like the program loads: its shared
# libraries, the Qt plugins and the QML modules its QML imports (the style too, chosen in code).
qt_add_executable(qorv_license_probe ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tools/licenses_probe.cpp)
target_compile_options(qorv_license_probe PRIVATE ${QORV_WARNINGS})
target_link_libraries(qorv_license_probe PRIVATE qorv_shell qorv_shellplugin)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE QORV_QML_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
set(QORV_LICENSE_JSON ${CMAKE_CURRENT_BINARY_DIR}/licenses.json)
set(QORV_LICENSE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/licenses_document.cpp)
add_custom_command(
  OUTPUT ${QORV_LICENSE_JSON} ${QORV_LICENSE_SOURCE}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/licenses.py
    --binary $<TARGET_FILE:qorv_license_probe>
    --qt-plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}
    --plugin platforms/libqxcb.so
    --plugin xcbglintegrations/libqxcb-glx-integration.so
    --plugin imageformats/libqsvg.so
    --plugin iconengines/libqsvgicon.so
    --plugin platforminputcontexts/libcomposeplatforminputcontextplugin.so
    --qml-root ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}
    --qml-dir ${CMAKE_CURRENT_SOURCE_DIR}/qml
    --qml-module QtQuick.Controls.Fusion
    --vendored ${CMAKE_CURRENT_SOURCE_DIR}/tools/vendored.json
    --json ${QORV_LICENSE_JSON} --cpp ${QORV_LICENSE_SOURCE}
  DEPENDS qorv_license_probe ${CMAKE_CURRENT_SOURCE_DIR}/tools/licenses.py
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/vendored.json ${QORV_QML_SOURCES}
  COMMENT "Collecting the licence list"
  VERBATIM)
add_library(qorv_license_doc STATIC ${QORV_LICENSE_SOURCE})
target_include_directories(qorv_license_doc PRIVATE ${CMAKE_SOURCE_DIR})
# One literal of about a megabyte, longer than ISO C++ promises to take; GCC takes it.
target_compile_options(qorv_license_doc PRIVATE ${QORV_WARNINGS} -Wno-overlength-strings)

qt_add_executable(qorvane ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_compile_options(qorvane PRIVATE ${QORV_WARNINGS})
target_link_libraries(qorvane PRIVATE qorv_shell qorv_shellplugin qorv_license_doc)
