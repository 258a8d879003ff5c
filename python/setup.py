"""Installs the mirva package: pure Python over ctypes, no compiler, no network.

    python3 -m pip install ./python
"""

from setuptools import setup

setup(
    name="mirva",
    version="3.45.0",
    description="The mirva reader access manager from Python (ctypes binding)",
    long_description=open("README.md", encoding="utf-8").read(),
    long_description_content_type="text/markdown",
    packages=["mirva"],
    package_data={"mirva": ["py.typed"]},
    python_requires=">=3.8",
    license="see the project",
    classifiers=["Programming Language :: Python :: 3", "Typing :: Typed"],
)
