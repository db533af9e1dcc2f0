"""Modal and transient analyses from Python: the bar's closed forms, the same bits as zdxhost's
`model modes` and `model dynamic`, the recorded table as a structured array, and the refusals."""
import math

import numpy as np
import pytest

import plenarix
from conftest import bits

E1, E2, NU, G, H, RHO = 181e9, 10.3e9, 0.28, 7.17e9, 0.002, 1600.0
Q11 = E1 / (1 - NU * NU * E2 / E1)
SETUP = f"""section Plenarix 1 {E1!r} {E2!r} {NU!r} {G!r} {H!r} {RHO!r}
model rectangle plate 1 {{0 0 1 0 1 0.2 0 0.2}} 10 2
model fix plate.left xy
model traction plate.right 0 100
"""


@pytest.fixture
def model():
    m = plenarix.model()
    m.clear()
    yield m
    m.clear()


def bar(m, nx=100):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H, RHO)
    m.rectangle("strip", 1, [0, 0, 1, 0, 1, 0.1, 0, 0.1], nx, 1)
    m.fix("strip.left", "x")
    m.fix(m.nodes(), "y")


def plate(m):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H, RHO)
    m.rectangle("plate", 1, [0, 0, 1, 0, 1, 0.2, 0, 0.2], 10, 2)
    m.fix("plate.left", "xy")
    m.traction("plate.right", 0, 100)


def test_the_bars_first_mode_against_the_closed_form(model):
    bar(model)
    frequencies, shapes = model.modes(1)
    exact = math.sqrt(Q11 / RHO) / 4
    assert frequencies.shape == (1,) and shapes.shape == (1, model.info()["nodes"], 2)
    assert abs(frequencies[0] - exact) < 1e-3 * exact
    # Mass-normalised: the free end of sqrt(2 / m) sin(pi x / 2L), m the strip's mass.
    tip = model.nodes("strip.right")[0]
    at = list(model.node_table()["tag"]).index(tip)
    assert abs(shapes[0, at, 0] - math.sqrt(2 / (RHO * H * 0.1))) < 1e-3 * math.sqrt(2 / (RHO * H * 0.1))
    np.testing.assert_array_equal(model.mode(1, tip), shapes[0, at])


def test_modes_and_motion_have_zdxhosts_bits(model, zdxhost):
    plate(model)
    tip = model.nodes("plate.right")[0]
    frequencies, shapes = model.modes(4, mass="lumped")
    rows = model.dynamic("0 0.003 in 30", record=tip, load=[0, 0, 0.001, 1], rayleigh=(10, 1e-6))
    script = SETUP + f"""set tip [lindex [model nodes plate.right] 0]
puts [model modes 4 -mass lumped]
puts [model mode 1 $tip]
model dynamic -times {{0 0.003 in 30}} -record $tip -load {{0 0 0.001 1}} -rayleigh {{10 1e-6}}
puts [model record uy_$tip]
puts [model record kinetic]
"""
    lines = zdxhost(script).splitlines()[-4:]
    np.testing.assert_array_equal(bits(frequencies), bits(np.array([float(w) for w in lines[0].split()])))
    np.testing.assert_array_equal(bits(model.mode(1, tip)), bits(np.array([float(w) for w in lines[1].split()])))
    np.testing.assert_array_equal(bits(rows[f"uy_{tip}"]), bits(np.array([float(w) for w in lines[2].split()])))
    np.testing.assert_array_equal(bits(rows["kinetic"]), bits(np.array([float(w) for w in lines[3].split()])))
    assert rows.dtype.names == ("time", f"ux_{tip}", f"uy_{tip}", f"vx_{tip}", f"vy_{tip}", f"ax_{tip}", f"ay_{tip}",
                                "kinetic", "strain")
    assert len(rows) == 31 and rows["time"][0] == 0 and rows["time"][-1] == 0.003


def test_files_of_the_series_and_the_table(model, tmp_path):
    # A name that XML must escape, read back by an XML parser: the collection names every state,
    # and each state holds its displacements, velocities and accelerations at every node.
    import xml.etree.ElementTree as ET

    plate(model)
    rows = model.dynamic([0, 0.001, "in", 4], record=[3], pvd=str(tmp_path / "m&1.pvd"),
                         output=str(tmp_path / "motion.csv"))
    assert len(rows) == 5
    assert (tmp_path / "motion.csv").read_text().splitlines()[0] == "time,ux_3,uy_3,vx_3,vy_3,ax_3,ay_3,kinetic,strain"
    files = [d.get("file") for d in ET.parse(tmp_path / "m&1.pvd").getroot().iter("DataSet")]
    assert files == [f"m&1_{k:05d}.vtu" for k in range(5)]
    # The states are raw binary, as `model vtu` writes by default: VTK's own reader reads them.
    from vtkmodules.util.numpy_support import vtk_to_numpy
    from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader
    reader = vtkXMLUnstructuredGridReader()
    reader.SetFileName(str(tmp_path / files[-1]))
    reader.Update()
    points = reader.GetOutput().GetPointData()
    arrays = {points.GetArrayName(k): vtk_to_numpy(points.GetArray(k)) for k in range(points.GetNumberOfArrays())}
    at = list(model.node_table()["tag"]).index(3)
    for name, column in (("displacement", "u"), ("velocity", "v"), ("acceleration", "a")):
        assert arrays[name].shape == (model.info()["nodes"], 3)
        np.testing.assert_array_equal(arrays[name][at, :2], [rows[f"{column}x_3"][-1], rows[f"{column}y_3"][-1]])


@pytest.mark.parametrize("call, kind, message", [
    (lambda m: m.modes(0), ValueError, "model modes: the mode count must be at least 1, not 0"),
    (lambda m: m.modes(True), ValueError, "model modes: expected an integer mode count but got \"True\""),
    (lambda m: m.modes(100), ValueError, "model modes: the mode count 100 is larger than the 66 unknowns"),
    (lambda m: m.modes(61), RuntimeError, "model modes: the mode count 61 is larger than the 60 free unknowns"),
    (lambda m: m.modes(1, mass="heavy"), ValueError, "model modes: mass must be consistent or lumped"),
    (lambda m: m.mode(1, 1), RuntimeError, "model mode: there are no modes of the model as it is now"),
    (lambda m: m.dynamic("0 0.002 0.001"), ValueError, "model dynamic: times: "),
    (lambda m: m.dynamic("0 0 in 3"), ValueError, "model dynamic: times: "),
    (lambda m: m.dynamic("0 1", beta=0), ValueError, "model dynamic: Newmark's beta and gamma must be positive"),
    (lambda m: m.dynamic("0 1", gamma=math.nan), ValueError, "model dynamic: Newmark's beta and gamma"),
    (lambda m: m.dynamic("0 1", rayleigh=(1,)), ValueError, "model dynamic: rayleigh takes (alphaM, betaK)"),
    (lambda m: m.dynamic("0 1", load=[0, 1, 2]), ValueError, "model dynamic: load"),
    (lambda m: m.dynamic("0 1", record=[999]), KeyError, "model dynamic: no node with tag 999"),
    (lambda m: m.dynamic("0 1", start="solution"), ValueError, "model dynamic: start solution: there is no static"),
    (lambda m: m.dynamic("0 1", pvd="x.vtu"), RuntimeError, "model dynamic: a series is written to a .pvd file"),
])
def test_refusals(model, call, kind, message):
    plate(model)
    with pytest.raises(kind) as raised:
        call(model)
    assert message in str(raised.value)


def test_a_section_without_density_is_named(model):
    plenarix.section("Plenarix", 2, E1, E2, NU, G, H)
    model.rectangle("plate", 2, [0, 0, 1, 0, 1, 0.2, 0, 0.2], 2, 1)
    model.fix("plate.left", "xy")
    with pytest.raises(RuntimeError, match=r"section 2 \(element \d+\) has no mass"):
        model.modes(1)
