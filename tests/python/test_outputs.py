import json
import os

import jsonschema
import pytest
import zor

from conftest import BUILD, SOURCE, run_zor

SCHEMA = os.path.join(SOURCE, "docs", "json-schema.json")


@pytest.fixture(scope="module")
def schema():
    with open(SCHEMA) as f:
        document = json.load(f)
    jsonschema.Draft202012Validator.check_schema(document)
    return jsonschema.Draft202012Validator(document)


@pytest.mark.parametrize(
    "structure, options, arguments",
    [
        ("beam", {}, []),
        ("plate", {"noise": 0.01}, []),  # two inputs
        ("beam", {"oma": True}, []),
        ("beam", {}, ["--band", "600:700"]),  # no mode: nothing printed, status 1
    ],
)
def test_the_runners_json_follows_the_documented_schema(tmp_path, quiet_profile, schema,
                                                        structure, options, arguments):
    test = zor.simulate(structure, tmp_path / structure, **options)
    done = run_zor("analyze", test, "--json", *arguments)
    if arguments:
        assert done.returncode == 1 and done.stdout == ""
        return
    assert done.returncode == 0, done.stderr
    output = json.loads(done.stdout)
    schema.validate(output)
    assert output["schemaVersion"] == 1 and output["modes"]
    assert "mpc" in output["modes"][0]
    # Optimizing the summary's list leaves no stabilization rows, and the MAC against another
    # test's summary (itself here): the schema holds those too.
    again = run_zor("analyze", test, "--json", "--optimize-only", "--mac-against", test)
    again_output = json.loads(again.stdout)
    schema.validate(again_output)
    assert "macAgainst" in again_output


def test_the_schema_refuses_what_the_runner_never_writes(schema):
    good = {"schemaVersion": 1, "way": "classical", "modes": [], "autoMac": [],
            "residualVariance": None, "fitErrorF": 0, "fitErrorT": 0, "points": [],
            "stabilization": [], "warnings": []}
    schema.validate(good)
    for bad in ({"schemaVersion": 2}, {"way": "both"}, {"modes": [{"frequency": 1}]},
                {"modes": [{"frequency": 1, "damping": 0.01, "participation": [[1, 0, 0]]}]},
                {"modes": [{"frequency": 1, "damping": 0.01, "rowsHolding": 1.5}]},
                {"autoMac": [[["1"]]]}):
        with pytest.raises(jsonschema.ValidationError):
            schema.validate({**good, **bad})


def test_one_version_everywhere():
    done = run_zor("--version")
    assert done.stdout.strip() == f"zor {zor.__version__}"
    zorhost = os.path.join(BUILD, "zorhost")
    if os.path.exists(zorhost):
        import subprocess

        host = subprocess.run([zorhost, "--version"], capture_output=True, text=True)
        assert host.stdout.strip() == f"zorhost {zor.__version__}"


def test_the_readmes_python_example_finds_the_demo_beams_modes(beam, capsys):
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    example = readme.split("## From Python", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]
    assert len(example.strip().splitlines()) == 5
    exec(example.replace("/tmp/zor-demo/beam.ini", beam), {})
    printed = capsys.readouterr().out.splitlines()
    assert [round(float(line.split()[0])) for line in printed] == [10, 40, 90, 160, 250, 360, 490]
