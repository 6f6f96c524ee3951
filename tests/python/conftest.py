import os
import shutil
import subprocess
import sys

import pytest

# ctest gives the build tree's package and programs; by hand:
#   ZOR_BUILD=build PYTHONPATH=build/python python3 -m pytest tests/python
BUILD = os.path.abspath(os.environ.get("ZOR_BUILD", "build"))
ZOR = os.path.join(BUILD, "zor")
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
UFF_DATA = os.path.join(SOURCE, "tests", "data", "uff")


def run_zor(*arguments, cwd=None, env=None):
    return subprocess.run([ZOR, *arguments], capture_output=True, text=True, cwd=cwd, env=env)


@pytest.fixture
def quiet_profile(tmp_path, monkeypatch):
    """An empty configuration folder, so that zor analyze reads no user settings."""
    config = tmp_path / "config"
    config.mkdir()
    monkeypatch.setenv("XDG_CONFIG_HOME", str(config))
    return config


@pytest.fixture(scope="session")
def beam(tmp_path_factory):
    """The demo's simulated beam, written once; tests copy it before analysing."""
    import zor

    folder = tmp_path_factory.mktemp("beam")
    return zor.simulate("beam", folder)


@pytest.fixture
def beam_copy(beam, tmp_path):
    folder = tmp_path / "beam"
    shutil.copytree(os.path.dirname(beam), folder)
    return str(folder / os.path.basename(beam))
