# The backend's files, folders, random source, clock and data protection, through the real Win32
# calls: the core's log, device identifier and store land in the user's own folders.
quorvel_test(windows_files_test ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp)
target_link_libraries(windows_files_test PRIVATE quorvel_platform_windows crypt32)
