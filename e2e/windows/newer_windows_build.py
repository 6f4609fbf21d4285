"""The Windows program built as another version, with its installer, for the update tests: a second
cross build beside the first, configured as it is but for the version, so that with the compiler cache
nearly every object is a hit, and only the program is built."""
import os
import re
import subprocess

from installer_prefix import WINDOWS_BUILD

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# What decides the compiler's command lines and what the program trusts: the same CA and key as the
# first build, or the update could not reach the service or pass its signature check.
SHARED_SETTINGS = ("CMAKE_BUILD_TYPE", "CMAKE_TOOLCHAIN_FILE", "CMAKE_CXX_COMPILER_LAUNCHER", "QUORVEL_PLATFORM",
                   "QUORVEL_WINDOWS_DEPS", "QUORVEL_WERROR", "QUORVEL_SERVICE_URL", "QUORVEL_UPDATER_PUBKEY",
                   "QUORVEL_DEV_CA_FILE")


def cached_settings(build):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        return dict(re.findall(r"^(%s):[A-Z]+=(.*)$" % "|".join(SHARED_SETTINGS), f.read(), re.MULTILINE))


def newer_installer(version="0.1.8", jobs=2):
    """The installer of the program built as this version (built now when not up to date); its path."""
    tree = WINDOWS_BUILD + "-v" + version
    options = [f"-D{name}={value}" for name, value in cached_settings(WINDOWS_BUILD).items()]
    options += [f"-DQUORVEL_VERSION={version}", "-DQUORVEL_TESTS=OFF"]
    env = dict(os.environ)
    env.setdefault("CCACHE_BASEDIR", SOURCE)
    subprocess.run(["cmake", "-S", SOURCE, "-B", tree, *options], env=env, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "--target", "quorvel", f"-j{jobs}"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["bash", os.path.join(SOURCE, "packaging", "windows", "build-installer.sh"), tree], env=env,
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(tree, f"Quorvel_{version}_x64-setup.exe")
