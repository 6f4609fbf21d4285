# The page: built with npm into the build tree, then compressed into a C++ table by quorvel_embed
# and compiled into the static library quorvel_page.
find_program(QUORVEL_NPM npm REQUIRED)

set(QUORVEL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(QUORVEL_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(QUORVEL_PAGE_SOURCE ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)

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

# The built files carry content hashes in their names, so a stamp stands for the whole directory.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMAND ${QUORVEL_NPM} run build -- --outDir ${QUORVEL_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
  DEPENDS ${QUORVEL_UI_INSTALLED} ${QUORVEL_UI_SOURCES}
  WORKING_DIRECTORY ${QUORVEL_UI_DIR}
  COMMENT "Building the page"
  VERBATIM
)

add_executable(quorvel_embed ${CMAKE_CURRENT_LIST_DIR}/embed_page.cpp)
target_link_libraries(quorvel_embed PRIVATE ZLIB::ZLIB)

add_custom_command(
  OUTPUT ${QUORVEL_PAGE_SOURCE}
  COMMAND quorvel_embed ${QUORVEL_UI_DIST} ${QUORVEL_PAGE_SOURCE}
  DEPENDS quorvel_embed ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMENT "Embedding the page"
  VERBATIM
)

add_library(quorvel_page STATIC ${QUORVEL_PAGE_SOURCE})
target_include_directories(quorvel_page PRIVATE ${PROJECT_SOURCE_DIR}/src)
