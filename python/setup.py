"""The optional compiled part of kox: kox._native, Reader.exec's command path.
Built when a C compiler and the Python headers (Debian: python3-dev) are
there; without them the install goes on and the package calls the library
through ctypes alone. The rest of the package is in pyproject.toml."""

from setuptools import Extension, setup

setup(ext_modules=[Extension("kox._native", ["native/_native.c"], optional=True,
                             py_limited_api=True)])
