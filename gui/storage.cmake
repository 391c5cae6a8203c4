# The storage view's Qt side: the chart item, the screen's models and actions, the in-window
# notifications. A QML module of C++ types ("Qorvane.Storage"); the screen's QML files join the
# application's own module.
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick QuickControls2 DBus Concurrent)

qt_add_library(qorv_storage STATIC)
set_target_properties(qorv_storage PROPERTIES AUTOMOC ON)
qt_add_qml_module(qorv_storage
  URI Qorvane.Storage
  VERSION 1.0
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Qorvane/Storage
  DEPENDENCIES QtQuick
  SOURCES
    storage/chart_caches.h
    storage/chart_canvas.cpp
    storage/chart_canvas.h
    storage/chart_frame.h
    storage/chart_painter.cpp
    storage/chart_painter.h
    storage/storage_host.h
)
target_include_directories(qorv_storage PUBLIC ${CMAKE_SOURCE_DIR})
# The generated type registration names the headers by file name only.
target_include_directories(qorv_storage PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/storage)
target_compile_options(qorv_storage PRIVATE ${QORV_WARNINGS})
target_link_libraries(qorv_storage PUBLIC qorv_gui_logic qorv_core Qt6::Quick Qt6::DBus Qt6::Concurrent)
