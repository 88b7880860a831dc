"""Builds the extension vandrel._core with the project's own CMake build (the engine library and
the module, nothing else) and puts it, with its generated type stub and version module, beside
the package's Python files. The package's metadata is in pyproject.toml."""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_type = os.environ.get("VANDREL_BUILD_TYPE", "Release")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree),
                        f"-DCMAKE_BUILD_TYPE={build_type}",
                        f"-DPython_EXECUTABLE={sys.executable}",
                        "-DVANDREL_JAVA=OFF", "-DVANDREL_BENCH=OFF"], check=True)
        # At most 8 jobs unless the caller says otherwise: build machines are often shared.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(["cmake", "--build", str(tree), "--target", "vandrel_python",
                        "vandrel_python_stub", "--parallel", jobs], check=True)
        built = tree / "python" / "vandrel"
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        modules = sorted(built.glob("_core.*.so")) or sorted(built.glob("_core*.so"))
        if not modules:
            raise RuntimeError(f"the CMake build left no extension module in {built}")
        shutil.copyfile(modules[0], target)
        for name in ("_version.py", "_core.pyi"):
            shutil.copyfile(built / name, target.parent / name)


setup(ext_modules=[Extension("vandrel._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      # setuptools' default build/ is the project's CMake build tree.
      options={"build": {"build_base": "build-python"}})
