"""The membrane model from Python: the same engine as zdxhost's `model` commands, the same bits,
the closed form of an orthotropic strip in tension, and zdxhost's messages."""
import numpy as np
import pytest

import plenarix
from conftest import bits

E1, E2, NU, G, H = 30.0, 12.0, 0.25, 5.0, 0.2


@pytest.fixture
def model():
    m = plenarix.model()
    m.clear()
    yield m
    m.clear()


def strip(m, nx=8, ny=2, kind="quad"):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    m.rectangle("strip", 1, [0, 0, 4, 0, 4, 1, 0, 1], nx, ny, kind)
    m.fix("strip.left", "x")
    m.fix([1], "y")
    m.traction("strip.right", 1.5, 0.0)
    return m.solve()


@pytest.mark.parametrize("kind", ["quad", "tri"])
def test_strip_in_tension_against_the_closed_form(model, kind):
    # Uniaxial N11 = 1.5 on an orthotropic strip: eps11 = N11 / (E1 h), eps22 = -nu eps11, and the
    # membrane resultants are uniform.
    strip(model, kind=kind)
    table = model.node_table()
    x, y = table["xy"][:, 0], table["xy"][:, 1]
    eps11 = 1.5 / (E1 * H)
    np.testing.assert_allclose(table["displacement"][:, 0], eps11 * x, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(table["displacement"][:, 1], -NU * eps11 * y, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(model.point_resultants(), np.broadcast_to([1.5, 0, 0], model.point_resultants().shape),
                               atol=1e-10)
    assert table["tag"].shape == (len(x),) and table["N"].shape == (len(x), 3)


# The strip of strip(), solved by zdxhost.
STRIP_SCRIPT = """section Plenarix 1 30.0 12.0 0.25 5.0 0.2
model rectangle strip 1 {0 0 4 0 4 1 0 1} 8 2
model fix strip.left x
model fix {1} y
model traction strip.right 1.5 0.0
model solve
"""


def test_results_have_zdxhosts_bits(model, zdxhost):
    strip(model)
    script = STRIP_SCRIPT + """foreach node [model nodes] {
  puts [binary encode hex [binary format d* [concat [model displacement $node] [model reaction $node] [model nodeResultant $node]]]]
}
foreach element [model elements] {
  puts [binary encode hex [binary format d* [join [model resultant $element]]]]
}
"""
    lines = zdxhost(script).split()
    nodes = model.nodes()
    expected_nodes = [np.frombuffer(bytes.fromhex(line), dtype=np.float64) for line in lines[: len(nodes)]]
    for tag, want in zip(nodes, expected_nodes):
        got = np.concatenate([model.displacement(tag), model.reaction(tag), model.node_resultant(tag)])
        np.testing.assert_array_equal(bits(got), bits(want), err_msg=f"node {tag}")
    for tag, line in zip(model.elements(), lines[len(nodes):]):
        want = np.frombuffer(bytes.fromhex(line), dtype=np.float64)
        np.testing.assert_array_equal(bits(model.resultant(tag).ravel()), bits(want), err_msg=f"element {tag}")
    table = model.node_table()
    np.testing.assert_array_equal(bits(table["displacement"][0]), bits(model.displacement(nodes[0])))


def caught(zdxhost, setup, command):
    out = zdxhost(setup + f"\nif {{[catch {{{command}}} message]}} {{ puts $message }} else {{ puts OK }}\n")
    return out.rstrip("\n")


SETUP = "section Plenarix 1 30 12 0.25 5 0.2\nmodel node 1 0 0"


@pytest.mark.parametrize("act, command, kind", [
    (lambda m: m.node(1, 1, 1), "model node 1 1 1", ValueError),
    (lambda m: m.node(2, float("nan"), 0), "model node 2 nan 0", ValueError),
    (lambda m: m.coordinates(9), "model coordinates 9", KeyError),
    (lambda m: m.displacement(1), "model displacement 1", RuntimeError),
    (lambda m: m.element("quad", 1, 7, [1, 2, 3, 4]), "model element quad 1 7 {1 2 3 4}", KeyError),
    (lambda m: m.element("hex", 1, 1, [1, 2, 3, 4]), "model element hex 1 1 {1 2 3 4}", ValueError),
    (lambda m: m.traction("nowhere", 1, 0), "model traction nowhere 1 0", KeyError),
    (lambda m: m.fix("nowhere", "x"), "model fix nowhere x", KeyError),
    (lambda m: m.load(1, float("inf"), 0), "model load 1 inf 0", ValueError),
])
def test_failures_carry_zdxhosts_messages(model, zdxhost, act, command, kind):
    plenarix.section("Plenarix", 1, 30, 12, 0.25, 5, 0.2)
    model.node(1, 0, 0)
    expected = caught(zdxhost, SETUP, command)
    with pytest.raises(kind) as raised:
        act(model)
    assert raised.value.args[0] == expected


def test_a_model_held_by_no_support_fails_to_solve(model):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    model.rectangle("free", 1, [0, 0, 1, 0, 1, 1, 0, 1], 2, 2)
    with pytest.raises(RuntimeError, match="^model solve: "):
        model.solve()
    with pytest.raises(RuntimeError, match="no solution"):
        model.point_resultants()


def test_info_has_the_keys_and_counts_of_zdxhosts(model, zdxhost):
    strip(model)
    script = STRIP_SCRIPT + """dict for {key value} [model info] { puts "$key $value" }
puts "rank [model rank] processes [model processes]"
"""
    lines = zdxhost(script).splitlines()
    expected = dict(line.split(" ", 1) for line in lines[:-1])
    info = model.info()
    assert list(info) == list(expected)
    for key in ("nodes", "elements", "points", "unknowns", "iterations", "processes"):
        assert str(info[key]) == expected[key], key
    assert (info["solver"], info["partitioner"], info["solved"]) == (expected["solver"], expected["partitioner"], True)
    assert lines[-1] == f"rank {model.rank()} processes {model.processes()}" == "rank 0 processes 1"


def test_nodal_resultants_of_a_linear_field_are_the_field_at_every_node(model):
    # Every node held at a bilinear displacement: on rectangular elements the strains, and so the
    # resultants, are linear in x and y at the integration points, and the extrapolation to the
    # corners gives the field itself at every node. A wrong corner shows on the boundary nodes
    # (inside, the errors of the neighbouring elements would cancel in the average).
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    model.rectangle("plate", 1, [0, 0, 3, 0, 3, 1, 0, 1], 3, 2)
    xy = {tag: model.coordinates(tag) for tag in model.nodes()}
    for tag, (x, y) in xy.items():
        model.impose([tag], "x", 0.001 * (x * y + 2 * x))
        model.impose([tag], "y", 0.002 * (x * y - y))
    model.solve()
    # Orthotropic plane stress with nu * E2 / E1 as the second Poisson's ratio.
    r = E2 / E1
    membrane = E1 / (1 - NU * r * NU) * H
    for tag, (x, y) in xy.items():
        e11, e22, g12 = 0.001 * (y + 2), 0.002 * (x - 1), 0.001 * x + 0.002 * y
        field = [membrane * e11 + NU * r * membrane * e22, NU * r * membrane * e11 + r * membrane * e22, H * G * g12]
        np.testing.assert_allclose(model.node_resultant(tag), field, rtol=1e-12, atol=1e-15,
                                   err_msg=f"node {tag} at {x}, {y}")


# The solver: chosen by the size unless named (below 10^4 nodes the factorisation, from there on
# multigrid), and a named one holds at any size. 2 x 3332 elements have 9 999 nodes, 99 x 99 have
# 10 000.
@pytest.mark.parametrize("nx, ny, method, expected", [
    (2, 3332, None, "preonly + cholesky (mumps)"),
    (99, 99, None, "cg + gamg"),
    (99, 99, "direct", "preonly + cholesky (mumps)"),
    (2, 3332, "multigrid", "cg + gamg"),
])
def test_solver_choice(model, nx, ny, method, expected):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    model.rectangle("s", 1, [0, 0, 1, 0, 1, ny / nx, 0, ny / nx], nx, ny)
    model.fix("s.left", "xy")
    model.traction("s.right", 1.0, 0.1)
    solved = model.solve() if method is None else model.solve(method)
    assert solved["solver"] == expected


def test_pvtu_is_one_piece_holding_the_whole_model(model, tmp_path):
    import meshio

    strip(model)
    model.vtu(str(tmp_path / "strip.pvtu"))
    model.vtu(str(tmp_path / "strip.vtu"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["strip.pvtu", "strip.vtu", "strip_0.vtu"]
    assert '<Piece Source="strip_0.vtu"/>' in (tmp_path / "strip.pvtu").read_text()
    piece, whole = meshio.read(tmp_path / "strip_0.vtu"), meshio.read(tmp_path / "strip.vtu")
    np.testing.assert_array_equal(piece.points, whole.points)
    np.testing.assert_array_equal(piece.point_data["displacement"], whole.point_data["displacement"])


def rotated_compliance(theta):
    # Classical lamination theory: the rotated compliance's first column, S-bar11, S-bar12, S-bar16.
    c, s = np.cos(np.radians(theta)), np.sin(np.radians(theta))
    S11, S22, S12, S66 = 1 / E1, 1 / E2, -NU / E1, 1 / G
    return np.array([S11 * c**4 + (2 * S12 + S66) * s**2 * c**2 + S22 * s**4,
                     S12 * (s**4 + c**4) + (S11 + S22 - S66) * s**2 * c**2,
                     (2 * S11 - 2 * S12 - S66) * s * c**3 - (2 * S22 - 2 * S12 - S66) * s**3 * c])


@pytest.mark.parametrize("kind", ["quad", "tri"])
@pytest.mark.parametrize("theta", [0, 30, -45, 90])
def test_off_axis_strains_against_lamination_theory(model, kind, theta):
    # A strip pulled along x on both ends, held against rigid-body motion only: uniform strains
    # S-bar N / h, the material-axis values the section saw, and the angle kept per element.
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    model.rectangle("strip", 1, [0, 0, 4, 0, 4, 1, 0, 1], 8, 2, kind, angle=0.0)
    model.orientation("strip", theta)
    model.traction("strip.right", 1.5, 0.0)
    model.traction("strip.left", -1.5, 0.0)
    bottom = model.nodes("strip.bottom")
    model.fix([bottom[0]], "xy")
    model.fix([bottom[-1]], "y")
    model.solve()
    expected = rotated_compliance(theta) * 1.5 / H
    for element in model.elements():
        np.testing.assert_allclose(model.strain(element), np.broadcast_to(expected, (model.strain(element).shape[0], 3)),
                                   rtol=0, atol=1e-10 * np.abs(expected).max())
        c, s = np.cos(np.radians(theta)), np.sin(np.radians(theta))
        # N1 = c^2 Nx, N2 = s^2 Nx, N12 = -c s Nx for Nx alone.
        np.testing.assert_allclose(model.material_resultant(element, 0), [c * c * 1.5, s * s * 1.5, -c * s * 1.5],
                                   rtol=0, atol=1e-10)
    assert model.orientation(model.elements()[0]) == theta
    assert np.all(model.orientation("strip") == theta)
    np.testing.assert_allclose(model.node_table()["strain"], np.broadcast_to(expected, model.node_table()["strain"].shape),
                               rtol=0, atol=1e-10 * np.abs(expected).max())
    np.testing.assert_array_equal(model.point_strains()[0], model.strain(model.elements()[0], 0))


def test_strains_have_zdxhosts_bits(model, zdxhost):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    model.rectangle("strip", 1, [0, 0, 4, 0, 4.5, 1, 0, 1.2], 6, 2, "quad", 25.0)
    model.fix("strip.left", "xy")
    model.traction("strip.right", 1.5, 0.5)
    model.solve()
    script = """section Plenarix 1 30.0 12.0 0.25 5.0 0.2
model rectangle strip 1 {0 0 4 0 4.5 1 0 1.2} 6 2 quad -angle 25
model fix strip.left xy
model traction strip.right 1.5 0.5
model solve
foreach node [model nodes] { puts [binary encode hex [binary format d* [model nodeStrain $node]]] }
foreach element [model elements] {
  puts [binary encode hex [binary format d* [concat [join [model strain $element]] [join [model materialStrain $element]] [join [model materialResultant $element]]]]]
}
"""
    lines = zdxhost(script).split()
    nodes, elements = model.nodes(), model.elements()
    assert len(lines) == len(nodes) + len(elements)
    for node, line in zip(nodes, lines):
        want = np.frombuffer(bytes.fromhex(line), dtype=np.float64)
        np.testing.assert_array_equal(bits(model.node_strain(node)), bits(want), err_msg=f"node {node}")
    for element, line in zip(elements, lines[len(nodes):]):
        both = np.concatenate([model.strain(element).ravel(), model.material_strain(element).ravel(),
                               model.material_resultant(element).ravel()])
        want = np.frombuffer(bytes.fromhex(line), dtype=np.float64)
        np.testing.assert_array_equal(bits(both), bits(want), err_msg=f"element {element}")


@pytest.mark.parametrize("value", [float("nan"), float("inf"), "x"])
def test_an_angle_that_is_not_a_finite_number_is_refused(model, value):
    plenarix.section("Plenarix", 1, E1, E2, NU, G, H)
    with pytest.raises(ValueError, match="model rectangle: the fibre angle must be a finite number of degrees, not"):
        model.rectangle("strip", 1, [0, 0, 4, 0, 4, 1, 0, 1], 2, 1, "quad", value)
    assert model.elements().size == 0
    model.rectangle("strip", 1, [0, 0, 4, 0, 4, 1, 0, 1], 2, 1)
    with pytest.raises(ValueError, match="model orientation: the fibre angle must be a finite number"):
        model.orientation("strip", value)
    assert np.all(model.orientation("strip") == 0)


def test_load_steps_scale_the_loads_and_list_every_step(model, tmp_path):
    # The strip in tension under a load factor: each step's displacements are the closed form's
    # eps11 x and -nu eps11 y at the step's share of the load; the collection lists every step.
    import xml.etree.ElementTree as ET

    strip(model)
    eps11 = 1.5 / (E1 * H)

    def displaced_by(share):
        table = model.node_table()
        x, y = table["xy"][:, 0], table["xy"][:, 1]
        np.testing.assert_allclose(table["displacement"][:, 0], share * eps11 * x, rtol=1e-10, atol=1e-12)
        np.testing.assert_allclose(table["displacement"][:, 1], -NU * share * eps11 * y, rtol=1e-10, atol=1e-12)

    files = model.steps(str(tmp_path / "ramp.pvd"), 4, ascii=True)
    assert [f.rsplit("/", 1)[-1] for f in files] == [f"ramp_{k:04d}.vtu" for k in range(1, 5)]
    assert all((tmp_path / f.rsplit("/", 1)[-1]).exists() for f in files)
    entries = ET.parse(tmp_path / "ramp.pvd").getroot().findall("./Collection/DataSet")
    assert [float(e.get("timestep")) for e in entries] == [0.25, 0.5, 0.75, 1.0]
    displaced_by(1.0)
    model.steps(str(tmp_path / "half.pvd"), 2, [0, 0, 1, 0.5])
    displaced_by(0.5)
    with pytest.raises(ValueError, match="model steps: the step count must be at least 1, not 0"):
        model.steps(str(tmp_path / "none.pvd"), 0)
    with pytest.raises(ValueError, match="model steps: "):
        model.steps(str(tmp_path / "odd.pvd"), 2, [0, 0, 1])
