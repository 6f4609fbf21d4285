# The page: built with npm into the build tree, then compressed into a C++ table by quorvel_embed
# and compiled into a static library that the executable links (quorvel_page for the real one).
find_program(QUORVEL_NPM npm REQUIRED)
find_program(QUORVEL_NODE node REQUIRED)

set(QUORVEL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)

file(GLOB_RECURSE QUORVEL_UI_SOURCES CONFIGURE_DEPENDS
  ${QUORVEL_UI_DIR}/src/*
  ${QUORVEL_UI_DIR}/assets/*
)
list(APPEND QUORVEL_UI_SOURCES
  ${QUORVEL_UI_DIR}/index.html
  ${QUORVEL_UI_DIR}/package.json
  ${QUORVEL_UI_DIR}/tsconfig.json
  ${QUORVEL_UI_DIR}/vite.config.ts
)

# npm writes node_modules/.package-lock.json on every install, so this reruns exactly when
# node_modules is missing or older than the lock file.
set(QUORVEL_UI_INSTALLED ${QUORVEL_UI_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${QUORVEL_UI_INSTALLED}
  COMMAND ${QUORVEL_NPM} ci --no-audit --no-fund
  DEPENDS ${QUORVEL_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${QUORVEL_UI_DIR}
  COMMENT "Installing the page's npm packages"
  VERBATIM
)

if(CMAKE_CROSSCOMPILING)
  # A tool the build runs, so built for the build machine, with its compiler and its zlib.
  find_program(QUORVEL_BUILD_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(QUORVEL_EMBED ${CMAKE_BINARY_DIR}/quorvel_embed)
  add_custom_command(
    OUTPUT ${QUORVEL_EMBED}
    COMMAND ${QUORVEL_BUILD_CXX} -std=c++20 -O2 ${CMAKE_CURRENT_LIST_DIR}/embed_page.cpp -o ${QUORVEL_EMBED} -lz
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/embed_page.cpp
    COMMENT "Building the page embedder for the build machine"
    VERBATIM
  )
  add_custom_target(quorvel_embed_tool DEPENDS ${QUORVEL_EMBED})
else()
  add_executable(quorvel_embed ${CMAKE_CURRENT_LIST_DIR}/embed_page.cpp)
  target_link_libraries(quorvel_embed PRIVATE ZLIB::ZLIB)
  set(QUORVEL_EMBED quorvel_embed)
endif()

# quorvel_page_library(<target> <vite mode>): the page built in that mode and embedded as a static
# library. The production page is mode "production"; the probe page adds the self-test that the
# end-to-end tests and the benchmarks read.
# The service's origin and whether the build is packaged are built into the page too; a change of
# either rebuilds the page.
if(QUORVEL_PACKAGED)
  set(QUORVEL_PAGE_PACKAGED 1)
else()
  set(QUORVEL_PAGE_PACKAGED 0)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/page_config.txt
  CONTENT "${QUORVEL_SERVICE_ORIGIN}\npackaged=${QUORVEL_PAGE_PACKAGED}\n")

function(quorvel_page_library target mode)
  set(dist ${CMAKE_BINARY_DIR}/${target}-dist)
  set(stamp ${CMAKE_BINARY_DIR}/${target}-dist.stamp)
  set(source ${CMAKE_BINARY_DIR}/generated/${target}_assets.cpp)
  # The built files carry content hashes in their names, so a stamp stands for the whole directory.
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E env VITE_QUORVEL_SERVICE_URL=${QUORVEL_SERVICE_ORIGIN}
            VITE_QUORVEL_PACKAGED=${QUORVEL_PAGE_PACKAGED}
            ${QUORVEL_NPM} run build -- --mode ${mode} --outDir ${dist} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${QUORVEL_UI_INSTALLED} ${QUORVEL_UI_SOURCES} ${CMAKE_BINARY_DIR}/generated/page_config.txt
    WORKING_DIRECTORY ${QUORVEL_UI_DIR}
    COMMENT "Building the page (${mode})"
    VERBATIM
  )
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${QUORVEL_EMBED} ${dist} ${source}
    DEPENDS ${QUORVEL_EMBED} ${stamp}
    COMMENT "Embedding the page (${mode})"
    VERBATIM
  )
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

quorvel_page_library(quorvel_page production)
