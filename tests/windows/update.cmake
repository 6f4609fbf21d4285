# The self-update through the installer under Wine (e2e/windows/test_update.py), the page played
# through the stand-in engine: only where the stand-in is built. Each entry builds the next version's
# installer first (a second cross build, mostly from the compiler cache) and runs the development
# service of the Linux build.
set(QUORVEL_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "The Linux build whose development service the Windows end-to-end tests start")
if(TARGET quorvel_standin)
  quorvel_installer_tests(test_update UpdateUnderWine installer_runtime_prefix 300 QUORVEL_BUILD=${QUORVEL_LINUX_BUILD})
endif()
