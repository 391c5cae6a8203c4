# The Qt Quick application `qorvane`: shell, root view and window frame, with the QML module "Qorvane".
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick QuickControls2 QuickTest Test DBus Svg Concurrent)
qt_standard_project_setup()

# Qt side of the window (the Qt-free logic is qorv_gui_logic). Everything but main(), so the tests drive the same window the program shows.
qt_add_library(qorv_shell STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/shell.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell.h
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.h
  ${CMAKE_CURRENT_SOURCE_DIR}/view/deps.h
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

qt_add_executable(qorvane ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_compile_options(qorvane PRIVATE ${QORV_WARNINGS})
target_link_libraries(qorvane PRIVATE qorv_shell qorv_shellplugin)
