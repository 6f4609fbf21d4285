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

# The application a user selects text in, for the end-to-end tests: one edit control, its text
# selected, its state written to a file.
add_executable(editor_fixture WIN32 windows/editor_fixture.cpp)
target_include_directories(editor_fixture PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(editor_fixture PRIVATE $<TARGET_PROPERTY:quorvel_platform_windows,INTERFACE_COMPILE_DEFINITIONS>)
target_link_options(editor_fixture PRIVATE -municode)
target_link_libraries(editor_fixture PRIVATE quorvel_base nlohmann_json::nlohmann_json shell32)

# The real quorvel.exe under Wine over the stand-in (e2e/windows), each on a display of its own with the
# development service of the Linux build: one ctest entry per test method.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUORVEL_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "The Linux build whose development service the Windows end-to-end tests start")
set(quorvel_windows_e2e ${PROJECT_SOURCE_DIR}/e2e/windows)
file(STRINGS ${quorvel_windows_e2e}/test_popup.py quorvel_windows_e2e_methods REGEX "^    def test_[a-z0-9_]+\\(")
foreach(line IN LISTS quorvel_windows_e2e_methods)
  string(REGEX REPLACE "^    def (test_[a-z0-9_]+)\\(.*" "\\1" method "${line}")
  add_test(NAME e2e_windows.${method} COMMAND ${Python3_EXECUTABLE} -m unittest test_popup.PopupUnderWine.${method}
    WORKING_DIRECTORY ${quorvel_windows_e2e})
  set_tests_properties(e2e_windows.${method} PROPERTIES LABELS e2e_windows TIMEOUT 120
    FIXTURES_REQUIRED standin RESOURCE_LOCK standin_prefix
    ENVIRONMENT "QUORVEL_BUILD=${QUORVEL_LINUX_BUILD};QUORVEL_WINDOWS_BUILD=${CMAKE_BINARY_DIR};QUORVEL_SERVICE_URL=${QUORVEL_SERVICE_ORIGIN};PYTHONDONTWRITEBYTECODE=1")
endforeach()
