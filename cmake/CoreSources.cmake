# The sources of the base and core libraries, as absolute paths. The program's build and the fuzz
# targets' build both take them from here, so that a file added or moved reaches both.

# What every layer uses, backends included: Result, the log, text helpers, the atomic file writer, the
# sealing format, the worker pool and the commands' error value.
set(QUORVEL_BASE_SOURCES
  src/base/base64.cpp
  src/base/random.cpp
  src/base/command_error.cpp
  src/base/log.cpp
  src/base/log_file.cpp
  src/base/log_line.cpp
  src/base/sealing.cpp
  src/base/temporary_names.cpp
  src/base/text.cpp
  src/base/worker_pool.cpp
)
# What base needs of the system itself (files written whole, read back and kept to their owner, and
# the process's immediate end), one body per system behind the same headers: POSIX calls in
# src/base/posix, Win32 calls (with the UTF-16 text helpers) in src/base/windows. The build takes the
# body of the system its backend is for (QUORVEL_PLATFORM), QUORVEL_BASE_SYSTEM_SOURCES.
set(QUORVEL_BASE_POSIX_SOURCES src/base/posix/atomic_file.cpp src/base/posix/end_process.cpp)
set(QUORVEL_BASE_WINDOWS_SOURCES src/base/windows/atomic_file.cpp src/base/windows/end_process.cpp
  src/base/windows/text.cpp)

# The host core: everything that does not touch the operating system directly.
set(QUORVEL_CORE_SOURCES
  src/services/cookie_domain.cpp src/services/cookie_file.cpp src/services/cookies.cpp
  src/services/release.cpp
  src/services/resource_table.cpp
  src/services/curl_exchange.cpp
  src/services/http_request_rules.cpp
  src/services/http_transfer_thread.cpp
  src/services/http_transfers.cpp
  src/services/update_fetch.cpp
  src/services/updater.cpp
  src/services/store.cpp
  src/services/store_file.cpp
  src/services/minisign.cpp
  src/services/installer.cpp
  src/popup/popup.cpp
  src/bridge/assets.cpp
  src/bridge/channel.cpp
  src/bridge/facilities.cpp
  src/bridge/http_calls.cpp
  src/bridge/operations.cpp
  src/bridge/page.cpp
  src/bridge/page_server.cpp
  src/bridge/policy.cpp
  src/bridge/updater_calls.cpp
  src/selection/capture.cpp
  src/selection/copy_timing.cpp
  src/selection/key_chord.cpp
  src/selection/paste.cpp
  src/app.cpp
  src/commands.cpp
  src/device_id.cpp
  src/host_parts.cpp
  src/second_launch.cpp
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

if(QUORVEL_PLATFORM STREQUAL "windows")
  set(QUORVEL_BASE_SYSTEM_SOURCES ${QUORVEL_BASE_WINDOWS_SOURCES})
else()
  set(QUORVEL_BASE_SYSTEM_SOURCES ${QUORVEL_BASE_POSIX_SOURCES})
endif()
