# A stand-in for the WebView2 runtime, for tests only and never linked into quorvel.exe: the runtime's
# client library (EmbeddedBrowserWebView.dll) playing the engine's documented part, driven by a test
# over loopback (standin/driver.h). scripts/wine-standin.sh installs it into a Wine prefix of its own,
# <build>/wine-standin, where the other tests keep seeing a system without a runtime.
add_library(quorvel_standin SHARED windows/standin/driver.cpp windows/standin/environment.cpp
  windows/standin/objects.cpp windows/standin/session.cpp windows/standin/ui_thread.cpp windows/standin/web_view.cpp)
set_target_properties(quorvel_standin PROPERTIES OUTPUT_NAME EmbeddedBrowserWebView PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
target_include_directories(quorvel_standin PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(quorvel_standin PRIVATE $<TARGET_PROPERTY:quorvel_platform_windows,INTERFACE_COMPILE_DEFINITIONS>)
# One file, as the runtime's: the compiler's own libraries inside it.
target_link_options(quorvel_standin PRIVATE -static)
target_link_libraries(quorvel_standin PRIVATE quorvel_base nlohmann_json::nlohmann_json ws2_32 ole32 shell32)

# Installs it, before every test that needs it: the prefix is made once, the library and the registry
# values every time, so that a rebuilt library is the one found.
add_test(NAME standin.install COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-standin.sh ${CMAKE_BINARY_DIR})
set_tests_properties(standin.install PROPERTIES FIXTURES_SETUP standin RESOURCE_LOCK standin_prefix TIMEOUT 120)
# A test executable whose cases run in that prefix, one at a time:
# quorvel_standin_test(name sources...), as quorvel_test.
function(quorvel_standin_test name)
  # Read when the target is made, and by the cases' discovery.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine-standin)
  quorvel_test(${name} ${ARGN} PROPERTIES FIXTURES_REQUIRED standin RESOURCE_LOCK standin_prefix)
  add_dependencies(${name} quorvel_standin)
endfunction()

# Our web view over it: the loader finds it, the page object loads our document through it, and the
# page's messages are answered or refused.
quorvel_standin_test(win_edge_view_test windows/edge_view_test.cpp)
target_link_libraries(win_edge_view_test PRIVATE quorvel_platform_windows ws2_32)

