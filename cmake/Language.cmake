# The language level and the default build type, shared by the host and the fuzz build.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()
# Debug information names this build folder ".", so that a second build tree of the same sources (the
# package's) hits the compiler cache: with debug information on, the cache keys on the folder it names.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
endif()
