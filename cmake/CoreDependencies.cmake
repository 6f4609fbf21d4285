# The libraries the host core links, for the host build and the fuzz build alike.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The Public Suffix List, for the cookie file's domains (the library libcurl checks cookies with).
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
# The ZIP reader for archived updates.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
