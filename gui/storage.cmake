# The storage view: the chart item, the screen's models and actions, the in-window notifications,
# and their QML, all part of the application's QML module "Qorvane".
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick QuickControls2 DBus Concurrent)

target_sources(qorv_shell PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/app_view_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/app_view_host.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/chart_caches.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/chart_canvas.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/chart_canvas.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/chart_frame.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/chart_painter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/chart_painter.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/desktop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/desktop.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/list_rows.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/list_rows.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/notifications.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/notifications.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/storage_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/storage_host.h
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/storage_view.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage/storage_view.h
)
qt_target_qml_sources(qorv_shell
  QML_FILES
    qml/StorageScreen.qml
    qml/ChartBar.qml
    qml/ChartArea.qml
    qml/ChartTooltip.qml
    qml/LargestList.qml
    qml/Legend.qml
    qml/StatusLine.qml
    qml/TrashDialog.qml
    qml/NotificationArea.qml
)
qt_add_resources(qorv_shell "qorv_storage_icons"
  PREFIX "/"
  FILES
    icons/arrow-left.svg
    icons/chart-pie.svg
    icons/layout-dashboard.svg
    icons/palette.svg
)
# The generated type registration names the headers by file name only.
target_include_directories(qorv_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/storage)
target_link_libraries(qorv_shell PUBLIC Qt6::Concurrent)
