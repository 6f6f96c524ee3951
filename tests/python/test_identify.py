import json
import os

import numpy as np
import pytest
import zor

from conftest import run_zor


def runner_json(test_file, *options):
    done = run_zor("analyze", test_file, "--json", *options)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def assert_same_modes(result, expected):
    """The module's result against zor analyze --json, to the bit."""
    modes = expected["modes"]
    assert len(result) == len(modes) > 0
    np.testing.assert_array_equal(result.frequency, [m["frequency"] for m in modes])
    np.testing.assert_array_equal(result.damping, [m["damping"] for m in modes])
    shapes = np.array([[[complex(*v) for v in point] for point in m["shape"]] for m in modes])
    np.testing.assert_array_equal(result.shapes, shapes)
    participation = np.array([[complex(*v) for v in m["participation"]] for m in modes])
    np.testing.assert_array_equal(result.participation, participation)
    assert result.fit_error_f == expected["fitErrorF"]
    assert result.fit_error_t == expected["fitErrorT"]
    assert result.points == [p["point"] for p in expected["points"]]
    np.testing.assert_array_equal(result.point_error_f, [p["fitErrorF"] for p in expected["points"]])
    poles = [p for row in expected["stabilization"] for p in row["poles"]]
    rows = [row["row"] for row in expected["stabilization"] for p in row["poles"]]
    np.testing.assert_array_equal(result.stabilization["row"], rows)
    np.testing.assert_array_equal(result.stabilization["frequency"], [p["frequency"] for p in poles])
    np.testing.assert_array_equal(result.stabilization["candidate"], [p["candidate"] for p in poles])
    # The assessment: null in the JSON is NaN here.
    def known(values):
        return np.array([np.nan if v is None else v for v in values], float)

    for key, name in [("sigmaFrequency", "sigma_frequency"), ("sigmaDamping", "sigma_damping"),
                      ("mpc", "mpc"), ("mpd", "mpd"), ("rowSpread", "row_spread"),
                      ("rowSpreadDamping", "row_spread_damping"), ("rowsHolding", "rows_holding"),
                      ("energyShare", "energy_share")]:
        np.testing.assert_array_equal(result.quality[name], known(m[key] for m in modes), key)
    for key, name in [("energy", "energy"), ("noise", "noise"), ("residual", "residual"),
                      ("peakShare", "peak_share"), ("damping", "damping"), ("pwmac", "pwmac"),
                      ("sharedPole", "shared_pole")]:
        np.testing.assert_array_equal(result.quality["margins"][name],
                                      known(m["margins"][key] for m in modes), key)
    np.testing.assert_array_equal(result.auto_mac, np.array(expected["autoMac"], float))
    np.testing.assert_array_equal(result.residual_variance, known([expected["residualVariance"]])[0])


def test_the_beams_modes_from_arrays_are_those_of_the_runner(beam_copy, quiet_profile):
    test = zor.read_test(beam_copy)
    assert test["way"] == "classical" and test["frf"].shape == (30, 1, 2049)
    result = zor.identify(test["frf"], test["frequencies"], references=test["references"])
    assert result.warnings  # the test made from arrays has no structure for an animation file
    expected = runner_json(beam_copy)
    assert_same_modes(result, expected)
    # Through the files of a test written from the arrays: the same.
    with pytest.warns(zor.ZorWarning, match="Structure"):
        kept = zor.identify(test["frf"], test["frequencies"], references=test["references"],
                            folder=beam_copy + ".arrays")
    assert_same_modes(kept, expected)
    truth = zor.read_truth(beam_copy)
    np.testing.assert_allclose(result.frequency, [m["frequency"] for m in truth["modes"]], rtol=1e-4)


def test_a_plate_with_two_inputs_and_a_band(tmp_path, quiet_profile):
    plate = zor.simulate("plate", tmp_path / "plate", noise=0.001)
    test = zor.read_test(plate)
    assert test["frf"].shape == (60, 2, 1025)
    # A Fortran-ordered copy: the values are read through its strides.
    frf = np.asfortranarray(test["frf"])
    result = zor.identify(frf, test["frequencies"], references=test["references"],
                          band=(20, 170), folder=tmp_path / "arrays")
    assert_same_modes(result, runner_json(result.test_file, "--band", "20:170"))
    in_memory = zor.identify(frf, test["frequencies"], references=test["references"],
                             band=(20, 170))
    assert_same_modes(in_memory, runner_json(result.test_file, "--band", "20:170"))
    assert_same_modes(zor.analyze(plate, band=(20, 170)), runner_json(plate, "--band", "20:170"))


def test_lines_that_do_not_start_at_0_hz_are_placed_with_a_warning(beam_copy, quiet_profile):
    test = zor.read_test(beam_copy)
    keep = slice(100, 1900)
    with pytest.warns(zor.ZorWarning, match="lines 100 ... 1899"):
        result = zor.identify(test["frf"][:, :, keep].astype(np.complex64),
                              test["frequencies"][keep], references=[3], band=(30, 515))
    np.testing.assert_allclose(result.frequency, [40, 90, 160, 250, 360, 490], rtol=1e-3)


def test_settings_and_progress(beam_copy, tmp_path):
    texts = []
    result = zor.analyze(beam_copy, settings={"mifThreshHold": 0.9}, progress=texts.append)
    assert len(result) > 0 and any("FRF" in t for t in texts)

    # A callback that raises stops the run (STOP): the optimization, which writes the
    # summary, never starts; the exception reaches the caller.
    heard = []

    def fails(text):
        heard.append(text)
        raise KeyError("stop here")

    test = zor.read_test(beam_copy)
    with pytest.raises(KeyError, match="stop here"):
        zor.identify(test["frf"], test["frequencies"], references=[3], progress=fails,
                     folder=tmp_path)
    assert len(heard) == 1
    assert (tmp_path / "arrays.ini").exists() and not (tmp_path / "arrays#.mds").exists()
    zor.analyze(tmp_path / "arrays.ini")
    assert (tmp_path / "arrays#.mds").exists()


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda f, x: zor.identify(f.real, x, references=[3]), TypeError, "complex"),
        (lambda f, x: zor.identify(f[:, 0, :], x, references=[3]), ValueError, "three axes"),
        (lambda f, x: zor.identify(f, x[:-1], references=[3]), ValueError, "one value per line"),
        (lambda f, x: zor.identify(f, x.astype(complex), references=[3]), TypeError, "real"),
        (lambda f, x: zor.identify(f, x, references=[3, 4]), ValueError, "one output per input"),
        (lambda f, x: zor.identify(f, x, references=[31]), zor.EngineError, "outputs 1 … 30"),
        (lambda f, x: zor.identify(f, x, references=[3], response="force"), ValueError, "response"),
        (lambda f, x: zor.identify(f, x ** 1.01, references=[3]), zor.EngineError, "evenly spaced"),
        (lambda f, x: zor.identify(f, x + 0.1, references=[3]), zor.EngineError, "resampling"),
        (lambda f, x: zor.identify(f, x, references=[3], settings={"nosuch": 1}), ValueError,
         "unknown setting"),
        (lambda f, x: zor.identify(f, x, references=[3], settings={"maxdamping": 5}), ValueError,
         "limits"),
        (lambda f, x: zor.identify(f, x, references=[3], band=(600, 700)), zor.EngineError,
         "holds no spectral line"),
    ],
)
def test_bad_arrays_and_arguments_give_clear_errors(beam, call, error, message):
    test = zor.read_test(beam)
    with pytest.raises(error, match=message):
        call(test["frf"], test["frequencies"])


def test_a_missing_test_is_an_error_with_the_engines_message(tmp_path):
    with pytest.raises(ValueError, match="nothing.ini"):
        zor.analyze(tmp_path / "nothing.ini")
    (tmp_path / "empty.ini").write_text("[test]\ndirectory = .\nprefix =\nname = empty\npoints = 3\ninputs = 1\nreferences = 1\nresponseKind = 2\nenglish = 1\n")
    with pytest.raises(zor.EngineError, match="Can.t find file .*empty#1"):
        zor.analyze(tmp_path / "empty.ini")


def test_other_threads_run_while_the_engine_works(tmp_path):
    """The engine runs without the interpreter's lock: the main thread goes on meanwhile, and
    no pause of it comes near the engine's run."""
    import threading
    import time

    plate = zor.simulate("plate", tmp_path / "plate", points=120, lines=2049)
    span = []

    def analyse():
        start = time.monotonic()
        zor.analyze(plate, threads=1)
        span.append(time.monotonic() - start)

    worker = threading.Thread(target=analyse)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    worker.join()
    assert span and len(ticks) > 10
    assert max(b - a for a, b in zip(ticks, ticks[1:])) < 0.5 * span[0]
