"""Shared pieces of the Python module's tests: they import the real module from the build tree
(ctest sets PYTHONPATH) and find the tool and the example through the environment ctest sets."""
import os
import pathlib

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELGRID_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))


@pytest.fixture
def source_dir():
    return SOURCE_DIR


def under_asan():
    return bool(os.environ.get("KELGRID_ASAN"))
