# The Windows backend's process pieces: the message loop, the single instance, the shell and the
# command line, between real processes under Wine. The helper is each test's other process.
add_executable(win_process_helper windows/process_helper.cpp ${PROJECT_SOURCE_DIR}/src/second_launch.cpp)
target_include_directories(win_process_helper PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(win_process_helper PRIVATE quorvel_platform_windows quorvel_base)

quorvel_backend_test(win_process_test windows/message_loop_test.cpp windows/single_instance_test.cpp
  windows/shell_test.cpp windows/process_launch.cpp LIBS quorvel_platform_windows quorvel_base)
add_dependencies(win_process_test win_process_helper)
# Beside the test executable, as CMake puts both into this folder.
target_compile_definitions(win_process_test PRIVATE QUORVEL_PROCESS_HELPER="$<TARGET_FILE_NAME:win_process_helper>")

# The program's own file: GUI subsystem, version resource and manifest.
quorvel_backend_test(win_executable_test windows/executable_test.cpp LIBS version)
add_dependencies(win_executable_test quorvel)
file(RELATIVE_PATH quorvel_executable_from_test ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_BINARY_DIR}/quorvel.exe)
target_compile_definitions(win_executable_test PRIVATE QUORVEL_EXECUTABLE_FROM_TEST=L"${quorvel_executable_from_test}"
  QUORVEL_FILE_VERSION=L"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
# The end of the session through the real message loop, with the core's stores on disk.
quorvel_test(win_session_end_test windows/session_end_test.cpp)
target_link_libraries(win_session_end_test PRIVATE quorvel_platform_windows)
