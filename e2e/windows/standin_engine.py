"""The update tests' prefix: one of their own with the stand-in engine (tests/windows/standin) installed
as the WebView2 runtime, apart from the one the popup's tests use."""
import os
import subprocess

from installer_prefix import WINDOWS_BUILD, Prefix

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# scripts/wine-standin.sh makes <folder>/wine-standin from <folder>/standin: given a folder of ours that
# sees the build's stand-in, it makes our prefix, apart from the one the popup's tests use.
RUNTIME_FOLDER = os.path.join(WINDOWS_BUILD, "installer-runtime")


def runtime_prefix():
    """A prefix of the update tests' own, with the stand-in installed as the WebView2 runtime."""
    os.makedirs(RUNTIME_FOLDER, exist_ok=True)
    link = os.path.join(RUNTIME_FOLDER, "standin")
    if not os.path.islink(link):
        os.symlink(os.path.join("..", "standin"), link)
    prefix = Prefix(os.path.join("installer-runtime", "wine-standin"))
    # Before the script's wineboot, which would start an installed program from the login entry.
    prefix.forget_installation()
    subprocess.run(["bash", os.path.join(SOURCE, "scripts", "wine-standin.sh"), RUNTIME_FOLDER], env=prefix.env,
                   check=True, stdout=subprocess.DEVNULL, timeout=180)
    return prefix
