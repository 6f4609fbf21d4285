# The libraries the host core links, for the host build and the fuzz build alike.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
if(WIN32)
  # The static libraries scripts/windows-deps.sh built: each target carries what pkg-config lists for
  # static linking (the Windows system libraries among it), in its order.
  function(quorvel_static_package name module)
    pkg_check_modules(${name} REQUIRED ${module})
    add_library(PkgConfig::${name} INTERFACE IMPORTED)
    set_target_properties(PkgConfig::${name} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${${name}_STATIC_INCLUDE_DIRS}"
      INTERFACE_COMPILE_OPTIONS "${${name}_STATIC_CFLAGS_OTHER}"
      INTERFACE_LINK_LIBRARIES "${${name}_STATIC_LDFLAGS}")
  endfunction()
  quorvel_static_package(SODIUM libsodium)
  quorvel_static_package(CURL libcurl)
  quorvel_static_package(PSL libpsl)
  quorvel_static_package(LIBZIP libzip)
  # Their headers declare DLL imports unless told otherwise (libpsl's pkg-config file tells it).
  set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
  set_property(TARGET PkgConfig::CURL APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
  # libcurl speaks TLS through Schannel, which checks certificates itself.
  set(QUORVEL_TLS_LIBRARY schannel)
else()
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  # The Public Suffix List, for the cookie file's domains (the library libcurl checks cookies with).
  pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
  # The ZIP reader for archived updates.
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  set(QUORVEL_TLS_LIBRARY openssl)
endif()
