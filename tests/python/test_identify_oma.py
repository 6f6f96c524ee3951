import json

import numpy as np
import pytest
import zor

from conftest import run_zor

FS = 400.0
MODES = [(21.0, 0.02, [1.0, 0.6, -0.4, 0.9]), (57.0, 0.015, [0.9, -0.8, 0.7, 0.5])]


def responses(samples, seed):
    """Displacements of four points under white forces at points 1 and 3, synthesised exactly
    in the frequency domain; a periodic record, so no leakage at its ends."""
    rng = np.random.default_rng(seed)
    f = np.fft.rfftfreq(samples, 1 / FS)
    forces = rng.normal(size=(2, f.size)) + 1j * rng.normal(size=(2, f.size))
    out = np.zeros((4, f.size), complex)
    w = 2 * np.pi * f
    for fn, zeta, shape in MODES:
        wn = 2 * np.pi * fn
        modal = (shape[0] * forces[0] + shape[2] * forces[1]) / (wn**2 - w**2 + 2j * zeta * wn * w)
        out += np.outer(shape, modal)
    return np.fft.irfft(out, n=samples, axis=1)


def test_series_in_two_groups_give_the_modes_and_those_of_the_runner(tmp_path, quiet_profile):
    x = responses(2 * 65536, seed=3)
    # Point 1 is the reference sensor, recorded in both groups; 2 and 3, then 4 roam.
    groups = [x[[0, 1, 2], :65536], x[[0, 3], 65536:]]
    result = zor.identify_oma(groups, FS, groups=[[1, 2, 3], [1, 4]], references=[1],
                              response="displacement", band=(5, 150), folder=tmp_path / "oma")
    # The grouped points: the reference again in group 2, under a number of its own.
    assert result.points == ["1", "2", "3", "11", "4"]
    assert result.way == "oma" and result.shapes.shape == (2, 5, 1)
    np.testing.assert_allclose(result.frequency, [m[0] for m in MODES], rtol=5e-3)
    done = run_zor("analyze", result.test_file, "--json", "--oma", "--band", "5:150")
    assert done.returncode == 0, done.stderr
    expected = json.loads(done.stdout)
    np.testing.assert_array_equal(result.frequency, [m["frequency"] for m in expected["modes"]])
    np.testing.assert_array_equal(result.damping, [m["damping"] for m in expected["modes"]])
    assert result.points == [p["point"] for p in expected["points"]]


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda x: zor.identify_oma(x + 0j, FS, references=[1]), TypeError, "real"),
        (lambda x: zor.identify_oma([x, x], FS, references=[1]), ValueError, "groups must"),
        (lambda x: zor.identify_oma(x[:, :2000], FS, references=[1]), zor.EngineError,
         "at least 3072"),
        (lambda x: zor.identify_oma(x, FS, references=[7]), zor.EngineError, "reference sensor"),
        (lambda x: zor.identify_oma([x[:2], x[2:]], FS, groups=[[1, 2], [3, 4]], references=[1]),
         zor.EngineError, "group 2 does not record the reference"),
        (lambda x: zor.identify_oma(x, -1, references=[1]), zor.EngineError, "sampling rate"),
    ],
)
def test_bad_series_give_clear_errors(call, error, message):
    with pytest.raises(error, match=message):
        call(responses(8192, seed=1))
