# The Windows program: a GUI process (no console), with its version and manifest as resources made
# from the application's version; stripped, and unused sections dropped, unless built for debugging.
set(quorvel_file_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(quorvel_manifest "${CMAKE_BINARY_DIR}/generated/quorvel.manifest")
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/quorvel.manifest.in ${quorvel_manifest} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/quorvel.rc.in ${CMAKE_BINARY_DIR}/generated/quorvel.rc @ONLY)
target_sources(quorvel PRIVATE ${CMAKE_BINARY_DIR}/generated/quorvel.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/quorvel.rc PROPERTIES OBJECT_DEPENDS ${quorvel_manifest})
set_target_properties(quorvel PROPERTIES WIN32_EXECUTABLE ON)
target_link_options(quorvel PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-s;-Wl,--gc-sections>")
# The program's own code is built for size: one static file with the libraries and the page inside,
# and a program that waits on the user and the network notices no difference in speed. The tests keep
# the default: at -Os this compiler emits type_info's equality out of line, which mingw's C++ library
# also defines, and GoogleMock compares types.
foreach(target quorvel quorvel_base quorvel_core ${QUORVEL_PLATFORM_LIBRARY})
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>)
endforeach()
