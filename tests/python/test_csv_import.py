import json

import numpy as np
import zor

from conftest import run_zor


def write_csv(path, frequencies, frf):
    """FRF columns as a data frame writes them: frequency, then re and im of output_input."""
    outputs, inputs, _ = frf.shape
    names = ["frequency"]
    columns = [frequencies]
    for o in range(outputs):
        for i in range(inputs):
            names += [f"{o + 1}_{i + 1} re", f"{o + 1}_{i + 1} im"]
            columns += [frf[o, i].real, frf[o, i].imag]
    # repr-exact numbers: the import keeps every bit
    np.savetxt(path, np.column_stack(columns), delimiter=",", header=",".join(names),
               comments="", fmt="%.17g")


def modes_of(test_file, *options):
    done = run_zor("analyze", str(test_file), "--json", *options)
    assert done.returncode == 0, done.stderr
    output = json.loads(done.stdout)
    return [(m["frequency"], m["damping"], m["shape"], m["participation"]) for m in output["modes"]]


def test_a_test_written_as_csv_and_imported_gives_the_same_modes(beam_copy, tmp_path,
                                                                 quiet_profile):
    test = zor.read_test(beam_copy)
    write_csv(tmp_path / "beam.csv", test["frequencies"], test["frf"])
    done = run_zor("import", "csv", str(tmp_path / "beam.csv"), str(tmp_path / "imported"),
                   "--references", "3")
    assert done.returncode == 0, done.stderr
    assert modes_of(tmp_path / "imported" / "beam.ini") == modes_of(beam_copy)


def test_two_inputs_on_lines_that_start_above_0_hz(tmp_path, quiet_profile):
    plate = zor.simulate("plate", tmp_path / "plate")
    test = zor.read_test(plate)
    keep = slice(50, 1000)
    write_csv(tmp_path / "plate.csv", test["frequencies"][keep], test["frf"][:, :, keep])
    done = run_zor("import", "csv", str(tmp_path / "plate.csv"), str(tmp_path / "imported"),
                   "--references", ",".join(map(str, test["references"])), "--name", "lab")
    assert done.returncode == 0, done.stderr
    assert "lines 50 ... 999" in done.stderr and "analyse within the data" in done.stderr
    imported = zor.read_test(tmp_path / "imported" / "lab.ini")
    np.testing.assert_array_equal(imported["frf"][:, :, keep], test["frf"][:, :, keep])
    assert not imported["frf"][:, :, :50].any()
    band = (10, 170)
    result = zor.analyze(tmp_path / "imported" / "lab.ini", band=band)
    expected = zor.identify(test["frf"][:, :, keep], test["frequencies"][keep],
                            references=test["references"], band=band)
    np.testing.assert_array_equal(result.frequency, expected.frequency)
    np.testing.assert_array_equal(result.shapes, expected.shapes)
    assert len(result) == 8


def test_refusals_say_why_and_write_nothing(tmp_path):
    (tmp_path / "bad.csv").write_text("f,1 re,1 im\n0,1,2\n1,1,x\n")
    done = run_zor("import", "csv", str(tmp_path / "bad.csv"), str(tmp_path / "out"),
                   "--references", "1")
    assert done.returncode == 1 and "line 3, column 3" in done.stderr
    assert not (tmp_path / "out").exists()
    (tmp_path / "good.csv").write_text("f,1 re,1 im\n0,1,2\n1,1,2\n")
    done = run_zor("import", "csv", str(tmp_path / "good.csv"), str(tmp_path / "out"),
                   "--references", "2")
    assert done.returncode == 1 and "outputs 1 … 1" in done.stderr
    done = run_zor("import", "csv", str(tmp_path / "good.csv"), str(tmp_path / "out"),
                   "--references", "one")
    assert done.returncode == 2
