import os
import subprocess
import sys

from conftest import BUILD


def test_an_install_into_a_prefix_runs_and_imports(tmp_path):
    """cmake --install into a prefix of the user's own, as into ~/.local: the programs run and
    Python imports the package from the prefix's site folder, outside the build tree."""
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    version = subprocess.run([str(prefix / "bin" / "zor"), "--version"], capture_output=True,
                             text=True)
    assert version.stdout.startswith("zor ")
    assert (prefix / "share" / "doc" / "zor" / "docs" / "json-schema.json").is_file()
    if (prefix / "bin" / "zorhost").exists():
        assert (prefix / "lib" / "zor" / "libzor.so").is_file()
        assert (prefix / "lib" / "zor" / "Duvor.ire").is_dir()
    # PYTHONUSERBASE makes the prefix the user's site, as ~/.local is by default.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONUSERBASE"] = str(prefix)
    script = ("import zor, sys; print(zor.__file__); "
              "zor.analyze(zor.simulate('beam', sys.argv[1], lines=1025, max_frequency=300))")
    imported = subprocess.run([sys.executable, "-c", script, str(tmp_path / "beam")],
                              capture_output=True, text=True, env=env, cwd=str(tmp_path))
    assert imported.returncode == 0, imported.stderr
    assert imported.stdout.startswith(str(prefix))
