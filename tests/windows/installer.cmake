# The installer (make windows-installer) under Wine, in a prefix of its own (e2e/windows): one ctest
# entry per test method, one at a time, since they share that prefix.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(quorvel_installer_tests ${PROJECT_SOURCE_DIR}/e2e/windows)
file(STRINGS ${quorvel_installer_tests}/test_installer.py quorvel_installer_methods REGEX "^    def test_[a-z0-9_]+\\(")
foreach(line IN LISTS quorvel_installer_methods)
  string(REGEX REPLACE "^    def (test_[a-z0-9_]+)\\(.*" "\\1" method "${line}")
  add_test(NAME installer.${method} COMMAND ${Python3_EXECUTABLE} -m unittest test_installer.InstallerUnderWine.${method}
    WORKING_DIRECTORY ${quorvel_installer_tests})
  set_tests_properties(installer.${method} PROPERTIES LABELS installer TIMEOUT 180 RESOURCE_LOCK installer_prefix
    ENVIRONMENT "QUORVEL_WINDOWS_BUILD=${CMAKE_BINARY_DIR};QUORVEL_VERSION=${QUORVEL_VERSION};PYTHONDONTWRITEBYTECODE=1")
endforeach()
