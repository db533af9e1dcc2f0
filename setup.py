"""pip's build of the package plenarix (see pyproject.toml): the project's CMake builds the plug-in,
the analysis library and the extension module for the interpreter that runs pip; the package, with
the plug-in in its zendrix/ folder and the analysis library beside the extension, goes into the
wheel.

CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs. PLENARIX_BUILD_DIR names a CMake build
folder to build in and keep (configured there first if it is not one yet); without it the build is
made in a temporary folder and removed. Nothing is written into the source tree: setuptools' own
scratch files go to a temporary folder too.
"""
import atexit
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
PACKAGE_FILES = ["__init__.py", "__init__.pyi", "py.typed", "_build.py"]


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(Plenarix\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


def scratch(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


class CMakeBuild(build_ext):
    """Builds the plug-in and the installed variant of the extension with the project's CMake."""

    def run(self):
        given = os.environ.get("PLENARIX_BUILD_DIR")
        build = pathlib.Path(given).resolve() if given else pathlib.Path(scratch("plenarix-cmake-"))
        if not (build / "CMakeCache.txt").exists():
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            self.spawn(["cmake", "-S", str(ROOT), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DPLENARIX_BUILD_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"])
        # The number of jobs: build_ext's --parallel, else CMAKE_BUILD_PARALLEL_LEVEL, else the tool's own.
        command = ["cmake", "--build", str(build), "--target", "Plenarix", "zdx_analysis", "plenarix_python_installed"]
        if self.parallel:
            command += ["--parallel", str(self.parallel)]
        self.spawn(command)

        made = build / "python" / "install" / "plenarix"
        modules = sorted(made.glob("_plenarix*.so"))
        plugin = build / "libPlenarix.so"
        analysis = build / "libzdx_analysis.so"
        missing = [path.name for path in (plugin, analysis) if not path.is_file()]
        if len(modules) != 1 or missing:
            raise RuntimeError(f"the CMake build in {build} made {len(modules)} extension modules, not one"
                               + (f", and no {' and no '.join(missing)}" if missing else ""))
        target = pathlib.Path(self.get_ext_fullpath("plenarix._plenarix"))
        if target.name != modules[0].name:
            raise RuntimeError(f"CMake built {modules[0].name} for another interpreter than {sys.executable} "
                               f"(which loads {target.name}); remove {build} or build it for this one")
        package = target.parent
        (package / "zendrix").mkdir(parents=True, exist_ok=True)
        for name in PACKAGE_FILES:
            shutil.copyfile(made / name, package / name)
        shutil.copy2(modules[0], target)
        shutil.copy2(plugin, package / "zendrix" / plugin.name)
        shutil.copy2(analysis, package / analysis.name)


SCRATCH = scratch("plenarix-setuptools-")

setup(
    version=version(),
    ext_modules=[Extension("plenarix._plenarix", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": SCRATCH}, "egg_info": {"egg_base": SCRATCH}},
)
