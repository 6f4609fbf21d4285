# QUORVEL_SANITIZE=address,undefined or =thread builds every target with those sanitizers, for the
# test builds of `make test` and `make tsan`. Undefined behaviour stops the run instead of being
# reported and passed over; frame pointers keep the reports' stacks whole at -O1.
set(QUORVEL_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them (address,undefined or thread); empty for none")
if(QUORVEL_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "QUORVEL_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVEL_SANITIZE})
  # Tests that bound the process's resident memory know that the shadow memory counts in it.
  add_compile_definitions(QUORVEL_SANITIZED)
  if(QUORVEL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
