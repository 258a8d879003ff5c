"""Runs pytest on one test file for ctest.

Exit 77 (ctest: skipped) when this interpreter has no pytest; pytest's
exit 5 (it collected no test) becomes a failure, since a file of ours that
yields no test has lost its tests.
"""

import subprocess
import sys

try:
    import pytest  # noqa: F401
except ImportError:
    print(f"{sys.executable} has no pytest (Debian: python3-pytest): skipped")
    sys.exit(77)

result = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                         "-rs", *sys.argv[1:]])
if result.returncode == 5:
    print(f"pytest collected no test from {' '.join(sys.argv[1:])}")
    sys.exit(1)
sys.exit(result.returncode)
