"""zor: automatic modal analysis from Python.

The engine of the ``zor`` runner and the ``zorhost`` window, with NumPy arrays in and results
out. Every function runs the same stages as ``zor analyze`` and gives the same modes::

    import numpy as np, zor
    test = zor.read_test(zor.simulate("beam", "/tmp/beam"))          # a test with known modes
    result = zor.identify(test["frf"], test["frequencies"], references=test["references"])
    print(result.frequency, result.damping)                          # Hz, fraction

Arrays follow one layout: FRFs ``[outputs, inputs, lines]`` (complex), mode shapes
``[modes, outputs, inputs]`` (complex), participation ``[modes, inputs]``. Outputs and inputs
are numbered from 1 where the engine names them (``references``, point names). The engine
runs without the interpreter's lock, so other Python threads go on meanwhile.

Errors of the data or of the arguments raise ``ValueError`` or ``TypeError``; an analysis that
stops raises :class:`EngineError` with the engine's own message.
"""

from __future__ import annotations

import json
import os
import tempfile
import warnings as _warnings
from dataclasses import dataclass, field
from typing import Any, Callable, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _zor
from ._zor import EngineError

__version__: str = _zor.__version__

__all__ = [
    "EngineError",
    "export_uff",
    "Result",
    "ZorWarning",
    "analyze",
    "identify",
    "identify_oma",
    "read_test",
    "read_truth",
    "read_uff",
    "simulate",
    "write_uff",
    "__version__",
]

PathLike = Union[str, "os.PathLike[str]"]
Band = Tuple[float, float]
Progress = Callable[[str], Any]

_RESPONSE_KINDS = {"displacement": 0, "velocity": 1, "acceleration": 2}


class ZorWarning(UserWarning):
    """What the engine says about the data without refusing them (lines placed, padding)."""


@dataclass
class Result:
    """The modes of one analysis, by ascending frequency.

    Attributes:
        way: ``"classical"`` (FRFs) or ``"oma"`` (time series).
        frequency: natural frequencies in Hz, ``[modes]``.
        damping: damping ratios as fractions, ``[modes]``.
        shapes: the fitted modal constants, complex ``[modes, outputs, inputs]``.
        participation: modal participation per input, complex ``[modes, inputs]``.
        fit_error_f, fit_error_t: the fitting errors of the list (the "Initial error" line).
        points: the outputs' names (``"1"`` … in the Classical way, the grouped points' names
            in the OMA way).
        point_error_f, point_error_t: each output's two fitting errors, ``[outputs]``.
        stabilization: the rows of the last stabilization diagram as arrays of equal length,
            one entry per pole: ``row`` (0 … 10), ``frequency`` (Hz), ``damping`` (fraction),
            ``candidate`` (whether the pole became a mode candidate).
        quality: the assessment of every mode, arrays ``[modes]`` (NaN where not known):
            ``sigma_frequency`` (Hz) and ``sigma_damping``, the standard deviations from the
            last refinement's linearization (in the OMA way from the spread of the half
            spectra over batches of the series, with one reference only); ``mpc`` (modal phase collinearity, 0 … 1) and
            ``mpd`` (mean phase deviation, degrees); ``row_spread`` (Hz) and
            ``row_spread_damping`` of the poles the stabilization rows hold for the mode,
            ``rows_holding`` how many hold one; ``energy_share``; ``margins``, a dictionary of
            arrays ``energy``, ``noise``, ``residual``, ``peak_share``, ``damping``, ``pwmac``,
            ``shared_pole``: each test's value over its limit (below 1 the screening deletes a
            mode for it).
        auto_mac: the AutoMAC of the fitted shapes, ``[inputs, modes, modes]``.
        residual_variance: the refinement's residual variance per real value.
        warnings: what went wrong after the modes were found (a result file not written),
            also raised as :class:`ZorWarning` (by :func:`identify` only with ``folder``).
        test_file: the test description that was analysed.
    """

    way: str
    frequency: np.ndarray
    damping: np.ndarray
    shapes: np.ndarray
    participation: np.ndarray
    fit_error_f: float
    fit_error_t: float
    points: list
    point_error_f: np.ndarray
    point_error_t: np.ndarray
    stabilization: dict
    quality: dict
    auto_mac: np.ndarray
    residual_variance: float
    warnings: list = field(default_factory=list)
    test_file: str = ""

    def __len__(self) -> int:
        return len(self.frequency)

    def __repr__(self) -> str:
        modes = ", ".join(f"{f:.4g} Hz {100 * z:.3g} %" for f, z in zip(self.frequency, self.damping))
        return f"<zor.Result {self.way}, {len(self)} modes: {modes}>"


def _result(values: dict, warn: bool = True) -> Result:
    if warn:
        for warning in values["warnings"]:
            _warnings.warn(warning, ZorWarning, stacklevel=3)
    return Result(**values)


def _way(way: Optional[str]) -> Optional[int]:
    if way is None:
        return None
    if way not in ("classical", "oma"):
        raise ValueError(f'way must be "classical" or "oma", not {way!r}')
    return 1 if way == "oma" else 0


def _options(
    way: Optional[str],
    band: Optional[Band],
    optimize_only: bool,
    settings: Optional[Mapping[str, float]],
    profile: Optional[PathLike],
    threads: Optional[int],
    progress: Optional[Progress],
    same_position: Optional[Mapping[str, int]] = None,
) -> dict:
    if band is not None:
        band = (float(band[0]), float(band[1]))
    return {
        "way": _way(way),
        "band": band,
        "optimize_only": bool(optimize_only),
        "settings": dict(settings) if settings else None,
        "profile": os.fspath(profile) if profile is not None else None,
        "threads": threads,
        "progress": progress,
        "same_position": dict(same_position) if same_position else None,
    }


def analyze(
    test_file: PathLike,
    *,
    way: Optional[str] = None,
    band: Optional[Band] = None,
    optimize_only: bool = False,
    settings: Optional[Mapping[str, float]] = None,
    profile: Optional[PathLike] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    same_position: Optional[Mapping[str, int]] = None,
) -> Result:
    """Analyses a test on disk as ``zor analyze TEST.ini`` does, and writes its result files.

    Args:
        test_file: the test description (``.ini``).
        way: ``"classical"`` or ``"oma"``; by default the way the test's files give.
        band: the analysis band ``(low, high)`` in Hz; by default the band proposed from an
            earlier mode list, else every line but the ends.
        optimize_only: optimize the modal summary's mode list instead of finding modes.
        settings: analysis settings by profile key (``zor settings`` lists them), over the
            defaults or over ``profile``'s values, e.g. ``{"mifThreshHold": 0.9}``.
        profile: a settings file whose section ``[settings]`` is read (``zor analyze`` reads
            ``~/.config/zor/zorhost.ini``; this function reads none unless given one).
        threads: threads of the stages' parallel work (default one per core); every count
            gives the same results to the last bit.
        progress: called with every progress text (the window's progress area). An exception
            it raises, or Ctrl+C, stops the run at the engine's next step, as the window's STOP
            does, and is raised once the engine has stopped.
        same_position: OMA: reference sensors stored under numbers of their own and their
            measured points, e.g. ``{"101": 5}``.
    """
    values = _zor.analyze(
        os.fspath(test_file),
        _options(way, band, optimize_only, settings, profile, threads, progress, same_position),
    )
    return _result(values)


def _response_kind(response: Union[str, int]) -> int:
    if isinstance(response, str):
        if response not in _RESPONSE_KINDS:
            raise ValueError(
                f'response must be "displacement", "velocity" or "acceleration", not {response!r}'
            )
        return _RESPONSE_KINDS[response]
    if response not in (0, 1, 2):
        raise ValueError(f"response kind must be 0, 1 or 2, not {response!r}")
    return int(response)


def identify(
    frf: np.ndarray,
    frequencies: np.ndarray,
    *,
    references: Sequence[int],
    response: Union[str, int] = "acceleration",
    band: Optional[Band] = None,
    settings: Optional[Mapping[str, float]] = None,
    profile: Optional[PathLike] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    folder: Optional[PathLike] = None,
    name: str = "arrays",
) -> Result:
    """Finds the modes of measured FRFs (the Classical way).

    Args:
        frf: complex FRFs ``[outputs, inputs, lines]`` (complex128 or complex64; any strides:
            the values are read where they lie).
        frequencies: the frequency of every line in Hz, evenly spaced. Any count and start
            frequency on the step's grid from 0 Hz: the lines are placed on the engine's lines
            (512·k + 1 from 0 Hz, zeros around the data) as ``zor import uff`` places them,
            which a :class:`ZorWarning` says; give ``band`` within the data then.
        references: per input, the output (from 1) of its driving point, as the test
            description's ``references``.
        response: ``"displacement"``, ``"velocity"`` or ``"acceleration"`` (or 0, 1, 2).
        band, settings, profile, threads, progress: as for :func:`analyze`.
        folder: where the test made from the arrays (its FRF files, every value exact) and
            its result files are written, an earlier test of ``name`` there replaced, and
            then analysed as ``zor analyze`` analyses it. By default the arrays are analysed
            where they lie, without files, and the result files go into a temporary folder
            that is removed afterwards; the results are the same.
        name: the test's name in ``folder``.

    Returns:
        the :class:`Result`; ``analyze(result.test_file)`` on a kept folder gives the same.
    """
    frf = np.asarray(frf)
    if not np.iscomplexobj(frf):
        raise TypeError(f"frf must be a complex array (complex128 or complex64), not {frf.dtype}")
    if frf.ndim != 3:
        raise ValueError(
            f"frf must have three axes [outputs, inputs, lines], not {frf.ndim} (shape {frf.shape})"
        )
    if frf.dtype not in (np.complex128, np.complex64):
        frf = frf.astype(np.complex128)
    frequencies = np.asarray(frequencies)
    if frequencies.dtype.kind not in "iuf":
        raise TypeError(f"frequencies must be real numbers in Hz, not {frequencies.dtype}")
    if frequencies.ndim != 1 or frequencies.shape[0] != frf.shape[2]:
        raise ValueError(
            f"frequencies must hold one value per line: {frf.shape[2]} lines in frf, "
            f"frequencies of shape {frequencies.shape}"
        )
    references = [int(r) for r in np.atleast_1d(references)]
    if len(references) != frf.shape[1]:
        raise ValueError(
            f"references must name one output per input: {frf.shape[1]} inputs, "
            f"{len(references)} references"
        )
    kind = _response_kind(response)
    options = _options(None, band, False, settings, profile, threads, progress)

    if folder is not None:
        # The test is written into the folder and analysed from there, as zor analyze would.
        test_file, notes = _zor.build_frf_test(frf, frequencies, references, kind, name,
                                               os.fspath(folder))
        for note in notes:
            _warnings.warn(note, ZorWarning, stacklevel=2)
        return _result(_zor.analyze(test_file, options))
    # The arrays are analysed where they lie; the result files go into a temporary folder and
    # with it, and what could not be written there (the animation file of a test without a
    # structure) stays in result.warnings unsaid.
    with tempfile.TemporaryDirectory(prefix="zor-") as where:
        values, notes = _zor.identify_frfs(frf, frequencies, references, kind, where, options)
    for note in notes:
        _warnings.warn(note, ZorWarning, stacklevel=2)
    return _result(values, warn=False)


def identify_oma(
    series: Union[np.ndarray, Sequence[np.ndarray]],
    fs: float,
    *,
    references: Sequence[int],
    groups: Optional[Sequence[Sequence[int]]] = None,
    response: Union[str, int] = "acceleration",
    band: Optional[Band] = None,
    settings: Optional[Mapping[str, float]] = None,
    profile: Optional[PathLike] = None,
    threads: Optional[int] = None,
    progress: Optional[Progress] = None,
    folder: Optional[PathLike] = None,
    name: str = "series",
) -> Result:
    """Finds the modes of operational time series (the OMA way).

    Args:
        series: real samples ``[series, samples]`` of one measurement group, or a list of
            such arrays, one per group (each group's series of one length, at least 3072
            samples; what follows the last whole block of 512 is left out).
        fs: the sampling rate in Hz, the same for every series.
        references: the points (from 1) of the reference sensors, recorded in every group.
        groups: per group, the point (from 1) each of its series records; by default (one
            group only) series ``k`` records point ``k + 1``. A point other than a reference
            is recorded in one group.
        response, band, settings, profile, threads, progress, folder, name: as for
            :func:`identify`.

    The series are written as a test (as ``zor import uff`` writes time responses, every
    sample exact) whose half spectra the engine computes, then analysed as ``zor analyze
    --oma`` analyses it. ``shapes`` are ``[modes, grouped points, references]``, the grouped
    points named by ``result.points`` in the groups' order: a reference sensor recorded again
    in a later group is a point of its own there (numbered from 10, 100, … above the points),
    as ``zor analyze --oma`` lists it.
    """
    if isinstance(series, np.ndarray) and series.ndim == 2:
        series = [series]
    series = [np.asarray(group) for group in series]
    for group in series:
        if np.iscomplexobj(group) or group.dtype.kind not in "iuf":
            raise TypeError(f"series must be real numbers, not {group.dtype}")
    if groups is None:
        if len(series) != 1:
            raise ValueError("groups must give the points of every group's series")
        groups = [list(range(1, series[0].shape[0] + 1))] if series[0].ndim == 2 else [[]]
    points = [[int(p) for p in group] for group in groups]
    references = [int(r) for r in np.atleast_1d(references)]
    kind = _response_kind(response)
    options = _options("oma", band, False, settings, profile, threads, progress)

    def run(where: str, kept: bool) -> Result:
        test_file, notes = _zor.build_series_test(series, points, references, float(fs), kind,
                                                  name, where)
        for note in notes:
            _warnings.warn(note, ZorWarning, stacklevel=3)
        return _result(_zor.analyze(test_file, options), warn=kept)

    if folder is not None:
        return run(os.fspath(folder), True)
    with tempfile.TemporaryDirectory(prefix="zor-") as where:
        result = run(where, False)
        result.test_file = ""
        return result


def read_test(
    test_file: PathLike,
    *,
    way: Optional[str] = None,
    same_position: Optional[Mapping[str, int]] = None,
) -> dict:
    """Reads a test's data as the engine loads them.

    Returns a dictionary with ``name``, ``way``, ``response_kind`` (0 displacement,
    1 velocity, 2 acceleration), ``references`` (per input, its output from 1), ``points``
    (the outputs' names), ``frequencies`` (Hz, one per line) and, in the Classical way,
    ``frf`` complex ``[outputs, inputs, lines]``, in the OMA way ``half_spectra`` of the
    grouped points in the same layout (inputs: the reference sensors).
    """
    return _zor.read_test(
        os.fspath(test_file), _way(way), dict(same_position) if same_position else None
    )


def simulate(
    structure: str,
    outdir: PathLike,
    *,
    oma: bool = False,
    points: Optional[int] = None,
    inputs: Optional[int] = None,
    lines: Optional[int] = None,
    max_frequency: Optional[float] = None,
    damping: Optional[float] = None,
    damping_spread: Optional[float] = None,
    noise: Optional[float] = None,
    seed: Optional[int] = None,
    response: Union[str, int] = "acceleration",
    band_modes_only: bool = False,
    groups: Optional[int] = None,
    blocks: Optional[int] = None,
) -> str:
    """Writes a test of a structure whose modes are known, as ``zor simulate`` does.

    ``structure`` is ``"beam"``, ``"plate"``, ``"cantilever"`` or ``"freeplate"``; the options
    are those of ``zor simulate`` (``README.md``). Returns the test description's path; the
    exact modes are in ``truth.json`` beside it (:func:`json.load` reads it).
    """
    options = {
        "oma": oma,
        "points": points,
        "inputs": inputs,
        "lines": lines,
        "max_frequency": max_frequency,
        "damping": damping,
        "damping_spread": damping_spread,
        "noise": noise,
        "seed": seed,
        "response_kind": _response_kind(response),
        "band_modes_only": band_modes_only,
        "groups": groups,
        "blocks": blocks,
    }
    return _zor.simulate(structure, os.fspath(outdir), options)


def read_uff(path: PathLike) -> dict:
    """Reads every dataset of a universal file that the engine knows.

    Returns a dictionary of lists: ``functions`` (58 and 58b: ``response`` and ``reference``
    as ``(node, direction)`` with ``response_text`` such as ``"12+Z"``, ``function_type``,
    the axes, ``abscissa`` and ``values`` as arrays, complex for complex ordinates),
    ``nodes`` (15 and 2411: ``label``, ``coordinates``), ``trace_lines`` (82), ``data_at_nodes``
    (55: ``nodes``, ``values`` ``[nodes, values per node]``, ``integers`` and ``reals`` of
    records 7 and 8), ``units`` (164), ``skipped`` (``(dataset, line)`` of datasets of other
    numbers) and ``notes`` (what was read although not quite as the format says: padding,
    touching fields).
    """
    return _zor.read_uff(os.fspath(path))


def write_uff(path: PathLike, datasets: Mapping[str, Any]) -> None:
    """Writes nodes (15), trace lines (82) and data at nodes (55) to a universal file.

    ``datasets`` holds the lists ``nodes``, ``trace_lines`` and ``data_at_nodes`` in the
    layout :func:`read_uff` gives (others are ignored), so ``write_uff(p, read_uff(q))``
    keeps those datasets of ``q``. A dataset 55 whose ``values`` are complex is written as
    complex data.
    """
    text = _zor.uff_text(dict(datasets))
    with open(os.fspath(path), "w", encoding="ascii") as out:
        out.write(text)


def export_uff(
    test_file: PathLike, path: PathLike, *, settings: Optional[Mapping[str, float]] = None
) -> None:
    """Writes the modes of a test's modal summary (its last analysis) to a universal file, as
    ``zor export uff`` does: one dataset 55 per mode (complex shapes at unit modal mass, with
    frequency and damping ratio), at the structure's nodes when the test has one, and with
    several inputs the participation. ``settings`` as for :func:`analyze`.
    """
    _zor.export_uff(os.fspath(test_file), os.fspath(path), dict(settings) if settings else {})


def read_truth(test_file: PathLike) -> dict:
    """The ``truth.json`` beside a simulated test's description, as a dictionary."""
    with open(os.path.join(os.path.dirname(os.fspath(test_file)), "truth.json")) as f:
        return json.load(f)
