# QtTest programs of the storage view: tests/gui/test_storage*.cpp. Those named *_xvfb look at pixels
# or drive real pointer input: they run under Xvfb with OpenGL and once more with the software scene
# graph, and carry the label xvfb. The others run on the offscreen platform.
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick QuickControls2 DBus Concurrent Test)
file(GLOB QORV_STORAGE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_storage*.cpp)
set(QORV_STORAGE_XVFB xvfb-run -a -s "-screen 0 1280x900x24")
foreach(src ${QORV_STORAGE_TESTS})
  get_filename_component(name ${src} NAME_WE)
  qt_add_executable(gui_${name} ${src} ${CMAKE_CURRENT_SOURCE_DIR}/storage_support.h)
  set_target_properties(gui_${name} PROPERTIES AUTOMOC ON)
  target_compile_options(gui_${name} PRIVATE ${QORV_WARNINGS})
  target_include_directories(gui_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(gui_${name} PRIVATE qorv_shell qorv_shellplugin Qt6::Test)
  if(name MATCHES "_xvfb$")
    add_test(NAME gui.${name} COMMAND ${QORV_STORAGE_XVFB} $<TARGET_FILE:gui_${name}>)
    set_tests_properties(gui.${name} PROPERTIES LABELS "gui;xvfb" TIMEOUT 300)
    add_test(NAME gui.${name}_software COMMAND ${QORV_STORAGE_XVFB} $<TARGET_FILE:gui_${name}>)
    set_tests_properties(gui.${name}_software PROPERTIES LABELS "gui;xvfb" TIMEOUT 300
      ENVIRONMENT "QT_QUICK_BACKEND=software")
  else()
    add_test(NAME gui.${name} COMMAND gui_${name})
    set_tests_properties(gui.${name} PROPERTIES LABELS gui TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endforeach()
