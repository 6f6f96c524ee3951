import os

import numpy as np
import pytest
import zor

from conftest import UFF_DATA


def uff(name):
    return os.path.join(UFF_DATA, name)


def test_the_sample_files_read_as_plain_objects_and_arrays():
    padded = zor.read_uff(uff("sample-82-padded.uff"))
    assert padded["trace_lines"] and padded["nodes"] and padded["units"]
    assert len(padded["trace_lines"][0]["nodes"]) == 9  # its count; the zeros after it go
    assert any("padded with zeros after its 9 nodes" in note for note in padded["notes"])

    touching = zor.read_uff(uff("sample-55-touching-fields.uff"))
    (shape,) = touching["data_at_nodes"]
    assert shape["values"].shape[0] == len(shape["nodes"])
    assert shape["reals"][2:4] == [4111.111, -3111.111]  # the fields that touch
    assert shape["nodes"] == [111111, 60101]
    assert shape["values"][1, 2] == -0.04111111 - 0.01111111j

    duplicate = zor.read_uff(uff("sample-58-duplicate-dof-cut.uff"))
    dofs = [f["response_text"] for f in duplicate["functions"]]
    assert len(dofs) > len(set(dofs))  # the file holds one DOF twice; the reader keeps both

    frfs = zor.read_uff(uff("beam-frf-binary.uff"))["functions"]
    assert len(frfs) == 12 and frfs[0]["function_type"] == 4 and frfs[0]["binary"]
    assert frfs[0]["values"].dtype == np.complex128 and frfs[0]["abscissa"].shape == (1025,)
    assert frfs[0]["reference_text"] == "1+Z"


def test_the_frfs_of_a_universal_file_identify_through_arrays():
    functions = zor.read_uff(uff("beam-frf-ascii.uff"))["functions"]
    frf = np.stack([f["values"] for f in functions])[:, np.newaxis, :]
    points = [f["response"][0] for f in functions]
    result = zor.identify(frf, functions[0]["abscissa"], references=[points.index(1) + 1],
                          band=(5, 310))
    import json

    with open(uff("beam-truth.json")) as f:
        truth = [m["frequency"] for m in json.load(f)["modes"] if m["frequency"] < 310]
    np.testing.assert_allclose(result.frequency, truth, rtol=2e-3)


def test_written_datasets_read_back(tmp_path):
    datasets = zor.read_uff(uff("sample-82-padded.uff"))
    shape = {"nodes": [n["label"] for n in datasets["nodes"]], "integers": [1, 1],
             "reals": [12.5, 1.0, 0.02, 0.0],
             "values": np.arange(3 * len(datasets["nodes"])).reshape(-1, 3) * (1 + 2j)}
    datasets["data_at_nodes"] = [shape]
    zor.write_uff(tmp_path / "out.uff", datasets)
    back = zor.read_uff(tmp_path / "out.uff")
    assert [n["label"] for n in back["nodes"]] == shape["nodes"]
    assert [t["nodes"] for t in back["trace_lines"]] == [t["nodes"] for t in datasets["trace_lines"]]
    np.testing.assert_allclose(back["data_at_nodes"][0]["values"], shape["values"], rtol=1e-5)
    with pytest.raises(ValueError, match="values per node"):
        zor.write_uff(tmp_path / "bad.uff", {"data_at_nodes": [{**shape, "values": [1.0]}]})


def test_a_file_that_is_not_universal_is_an_engine_error(tmp_path):
    (tmp_path / "x.uff").write_text("    -1\n    58\nnonsense\n")
    with pytest.raises(zor.EngineError, match="x.uff"):
        zor.read_uff(tmp_path / "x.uff")


def test_the_modes_exported_read_back(beam_copy, tmp_path):
    with pytest.raises(zor.EngineError):  # no analysis yet: no summary to export
        zor.export_uff(beam_copy, tmp_path / "none.uff")
    result = zor.analyze(beam_copy)
    zor.export_uff(beam_copy, tmp_path / "modes.uff")
    shapes = zor.read_uff(tmp_path / "modes.uff")["data_at_nodes"]
    assert len(shapes) == len(result)
    np.testing.assert_allclose([s["reals"][0] for s in shapes], result.frequency, rtol=1e-5)
