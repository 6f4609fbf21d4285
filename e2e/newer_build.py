"""A second build of the program with another version, for the self-update tests and benches. It sits
beside the main build tree, at the same depth, and is configured like it, so that with the compiler
cache nearly every object is a hit: only the version's own source differs."""
import os
import re
import shutil
import subprocess

from harness import BUILD

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
# What the second tree copies from the main one: whatever changes a compiler command line or a
# generated header would cost cache hits (and a different CA or key would break the update itself).
SHARED_SETTINGS = ("CMAKE_BUILD_TYPE", "QUORVEL_WERROR", "QUORVEL_SERVICE_URL", "QUORVEL_UPDATER_PUBKEY",
                   "CMAKE_CXX_COMPILER_LAUNCHER", "QUORVEL_SANITIZE")


def cached_settings(build):
    settings = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([A-Za-z_]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if m and m.group(1) in SHARED_SETTINGS:
                settings[m.group(1)] = m.group(2)
    return settings


def newer_executable(version="0.1.8", jobs=2):
    """The program built as this version (built now when it is not up to date); its path."""
    build = os.path.realpath(BUILD)
    tree = build + "-v" + version
    options = [f"-D{name}={value}" for name, value in cached_settings(build).items()]
    options += [f"-DQUORVEL_VERSION={version}", "-DQUORVEL_TESTS=OFF",
                f"-DQUORVEL_DEV_CA_FILE={os.path.join(build, 'dev-ca', 'ca.pem')}"]
    if not any(o.startswith("-DCMAKE_CXX_COMPILER_LAUNCHER=") for o in options) and shutil.which("ccache"):
        options.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    env = dict(os.environ)
    env.setdefault("CCACHE_BASEDIR", SOURCE)
    subprocess.run(["cmake", "-S", SOURCE, "-B", tree, *options], env=env, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "--target", "quorvel", f"-j{jobs}"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(tree, "quorvel")


def release_folder(root, version, executable, key="linux-x86_64", name="quorvel"):
    """A releases folder for the development service holding one release: this executable."""
    folder = os.path.join(root, version)
    os.makedirs(folder, exist_ok=True)
    shutil.copy(executable, os.path.join(folder, name))
    with open(os.path.join(folder, "release.json"), "w", encoding="utf-8") as f:
        f.write('{"notes": "Test release %s.", "pub_date": "2026-01-02T03:04:05Z", "installers": {"%s": "%s"}}'
                % (version, key, name))
    return root
