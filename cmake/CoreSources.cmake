# The sources of the base and core libraries, as absolute paths. The program's build and the fuzz
# targets' build both take them from here, so that a file added or moved reaches both.

# What every layer uses, backends included: Result, the log, text helpers, the atomic file writer and
# the sealing format.
set(QUORVEL_BASE_SOURCES
  src/base/base64.cpp
  src/base/log.cpp
  src/base/log_file.cpp
  src/base/log_line.cpp
  src/base/sealing.cpp
  src/base/temporary_names.cpp
  src/base/text.cpp
)
# Files written whole, read back and kept to their owner, and the process's immediate end: POSIX calls
# here, the Windows backend's own (with its UTF-16 text helpers) there.
set(QUORVEL_BASE_POSIX_SOURCES src/base/atomic_file.cpp src/base/end_process.cpp)
set(QUORVEL_BASE_WINDOWS_SOURCES src/platform/windows/atomic_file.cpp src/platform/windows/end_process.cpp
  src/platform/windows/text.cpp)

# The host core: everything that does not touch the operating system directly.
set(QUORVEL_CORE_SOURCES
  src/app.cpp
  src/bridge/channel.cpp
  src/bridge/facilities.cpp
  src/bridge/http_calls.cpp
  src/bridge/web_view_slot.cpp
  src/bridge/operations.cpp
  src/bridge/updater_calls.cpp
  src/capture.cpp
  src/copy_timing.cpp
  src/command_error.cpp
  src/commands.cpp
  src/device_id.cpp
  src/host_parts.cpp
  src/key_chord.cpp
  src/paste.cpp
  src/popup.cpp
  src/policy.cpp
  src/second_launch.cpp
  src/worker_pool.cpp
  src/bridge/assets.cpp
  src/bridge/page_server.cpp
  src/services/cookie_domain.cpp src/services/cookie_file.cpp src/services/cookies.cpp
  src/services/release.cpp
  src/services/resource_table.cpp
  src/services/http.cpp
  src/services/update_fetch.cpp
  src/services/updater.cpp
  src/services/store.cpp
  src/services/store_file.cpp
  src/services/minisign.cpp
  src/services/installer.cpp
)
# The extra CA's text is checked the way the TLS library under libcurl would read it.
set(QUORVEL_CORE_OPENSSL_SOURCES src/services/certificate_text_openssl.cpp)
set(QUORVEL_CORE_OTHER_TLS_SOURCES src/services/certificate_text_der.cpp)

# The in-memory platform the tests and the fuzz targets run the core on.
set(QUORVEL_FAKE_PLATFORM_SOURCES src/platform/fake/fake_platform.cpp)

get_filename_component(quorvel_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
foreach(list QUORVEL_BASE_SOURCES QUORVEL_BASE_POSIX_SOURCES QUORVEL_BASE_WINDOWS_SOURCES QUORVEL_CORE_SOURCES
        QUORVEL_CORE_OPENSSL_SOURCES QUORVEL_CORE_OTHER_TLS_SOURCES QUORVEL_FAKE_PLATFORM_SOURCES)
  list(TRANSFORM ${list} PREPEND "${quorvel_root}/")
endforeach()
