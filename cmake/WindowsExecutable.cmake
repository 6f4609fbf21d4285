# The Windows program: a GUI process (no console), with its icon, and its version and manifest as
# resources made from the application's version; stripped, and unused sections dropped, unless built
# for debugging.
set(quorvel_file_version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(quorvel_manifest "${CMAKE_BINARY_DIR}/generated/quorvel.manifest")
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/quorvel.manifest.in ${quorvel_manifest} @ONLY)
# The icon is the Linux package's, from the same logo; the installer takes this one too.
set(quorvel_icon "${CMAKE_BINARY_DIR}/generated/quorvel.ico")
add_custom_command(OUTPUT ${quorvel_icon}
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/make-ico.sh ${PROJECT_SOURCE_DIR}/ui/assets/Q_logo.png ${quorvel_icon}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/make-ico.sh ${PROJECT_SOURCE_DIR}/packaging/make-icons.sh
    ${PROJECT_SOURCE_DIR}/ui/assets/Q_logo.png
  COMMENT "Making the program's icon" VERBATIM)
add_custom_target(quorvel_icon DEPENDS ${quorvel_icon})
add_dependencies(quorvel quorvel_icon)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/quorvel.rc.in ${CMAKE_BINARY_DIR}/generated/quorvel.rc @ONLY)
target_sources(quorvel PRIVATE ${CMAKE_BINARY_DIR}/generated/quorvel.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/quorvel.rc PROPERTIES OBJECT_DEPENDS "${quorvel_manifest};${quorvel_icon}")
set_target_properties(quorvel PROPERTIES WIN32_EXECUTABLE ON)
target_link_options(quorvel PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-s;-Wl,--gc-sections>")
# The program's own code is built for size: one static file with the libraries and the page inside,
# and a program that waits on the user and the network notices no difference in speed. The tests keep
# the default: at -Os this compiler emits type_info's equality out of line, which mingw's C++ library
# also defines, and GoogleMock compares types.
foreach(target quorvel quorvel_base quorvel_core ${QUORVEL_PLATFORM_LIBRARY})
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>)
endforeach()
