# The installer (make windows-installer) under Wine, in a prefix of its own (e2e/windows): one ctest
# entry per test method, one at a time in that prefix.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The updater's start of an installer alone, with arguments for the program the installer starts.
add_executable(installer_start windows/installer_start.cpp)
target_include_directories(installer_start PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(installer_start PRIVATE quorvel_core quorvel_platform_windows)

# quorvel_installer_tests(<module> <class> <prefix lock> <timeout> [environment...]): an entry for each
# test method of e2e/windows/<module>.py.
function(quorvel_installer_tests module class lock timeout)
  set(folder ${PROJECT_SOURCE_DIR}/e2e/windows)
  file(STRINGS ${folder}/${module}.py methods REGEX "^    def test_[a-z0-9_]+\\(")
  foreach(line IN LISTS methods)
    string(REGEX REPLACE "^    def (test_[a-z0-9_]+)\\(.*" "\\1" method "${line}")
    add_test(NAME installer.${method} COMMAND ${Python3_EXECUTABLE} -m unittest ${module}.${class}.${method}
      WORKING_DIRECTORY ${folder})
    set_tests_properties(installer.${method} PROPERTIES LABELS installer TIMEOUT ${timeout} RESOURCE_LOCK ${lock}
      ENVIRONMENT "QUORVEL_WINDOWS_BUILD=${CMAKE_BINARY_DIR};QUORVEL_VERSION=${QUORVEL_VERSION};PYTHONDONTWRITEBYTECODE=1;${ARGN}")
  endforeach()
endfunction()

quorvel_installer_tests(test_installer InstallerUnderWine installer_prefix 180)
