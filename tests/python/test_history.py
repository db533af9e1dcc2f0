"""The point driver's histories from Python: the same engine as zdxhost's `history run`, the same
bits in the result table, the closed forms of plane stress, and zdxhost's refusals."""
import re

import numpy as np
import pytest

import plenarix
from conftest import bits

LAMINA = (181e9, 10.3e9, 0.28, 7.17e9, 0.002)
COLUMNS = ["time", "eps11", "eps22", "gamma12", "kappa11", "kappa22", "kappa12", "gamma13", "gamma23",
           "N11", "N22", "N12", "M11", "M22", "M12", "Q13", "Q23"]


@pytest.fixture
def lamina():
    return plenarix.section("Plenarix", 1, *LAMINA)


def zdxhost_rows(zdxhost, options):
    script = f"""section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002
history run h 1 {options}
foreach row [history rows h] {{ puts [binary encode hex [binary format d* $row]] }}
"""
    return np.array([np.frombuffer(bytes.fromhex(line), dtype=np.float64) for line in zdxhost(script).split()])


def as_rows(table):
    return np.column_stack([table[name] for name in table.dtype.names])


@pytest.mark.parametrize("python, tcl", [
    (dict(times="0 1 in 100", deformation={"eps11": [0, 0, 1, 0.01]}, resultant={"N22": 0, "N12": 0}),
     "-times {0 1 in 100} -deformation {eps11 {0 0 1 0.01}} -resultant {N22 0 N12 0}"),
    (dict(times=[0, 1, "in", 10, 2, "in", 5], deformation={"gamma12": [[0, 0], [1, 0.002], [2, -0.001]]}),
     "-times {0 1 in 10 2 in 5} -deformation {gamma12 {0 0 1 0.002 2 -0.001}}"),
    (dict(times="0 1 in 7", deformation={0: 1e-3}, resultant={"N22": [0, 0, 1, 5e4], 2: 0}),
     "-times {0 1 in 7} -deformation {0 1e-3} -resultant {N22 {0 0 1 5e4} 2 0}"),
    (dict(times="0 1 in 4", resultant={"N11": np.array([[0, 0], [1, 1e5]]), "N22": 0, "N12": 0},
          tolerance=(0, 1e-12), iterations=3),
     "-times {0 1 in 4} -resultant {N11 {0 0 1 1e5} N22 0 N12 0} -tolerance {0 1e-12} -iterations 3"),
])
def test_the_table_has_zdxhosts_bits(lamina, zdxhost, python, tcl):
    table = lamina.history(**python)
    assert list(table.dtype.names) == COLUMNS == plenarix.history_columns()
    assert all(table.dtype[name] == np.float64 for name in COLUMNS)
    np.testing.assert_array_equal(bits(as_rows(table)), bits(zdxhost_rows(zdxhost, tcl)))


def test_uniaxial_stress_against_the_closed_form(lamina):
    E1, E2, nu, G, h = LAMINA
    table = lamina.history(times="0 1 in 100", deformation={"eps11": [0, 0, 1, 0.01]},
                           resultant={"N22": 0, "N12": 0})
    assert len(table) == 101
    np.testing.assert_array_equal(table["time"], np.r_[0, np.arange(1, 100) / 100, 1])
    np.testing.assert_allclose(table["N11"], E1 * h * table["eps11"], rtol=1e-12)
    np.testing.assert_allclose(table["eps22"], -nu * table["eps11"], rtol=1e-12, atol=1e-300)
    assert np.all(table["gamma12"] == 0.0)
    assert np.max(np.abs(table["N22"])) <= 1e-6 and np.max(np.abs(table["N12"])) <= 1e-6
    assert table["N11"][-1] == pytest.approx(3.62e6, rel=1e-12)


def test_the_table_file_is_zdxhosts(lamina, zdxhost, tmp_path):
    path = tmp_path / "python.res"
    lamina.history(times="0 1 in 5", deformation={"eps11": [0, 0, 1, 1e-3]}, output=str(path))
    expected = tmp_path / "tcl.res"
    zdxhost(f"section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002\n"
            f"history run h 1 -times {{0 1 in 5}} -deformation {{eps11 {{0 0 1 1e-3}}}} -output {expected}\n")
    assert path.read_bytes() == expected.read_bytes()


# zdxhost's message in Python's spelling: its options are the method's keywords, and the two
# examples its messages show are written as Python writes them. (Both front ends' messages come from
# one place, host/history/Options.h, given each front end's spelling.)
SPELLINGS = [
    ("-times {0 1 in 10}", "times='0 1 in 10'"),
    ("-tolerance takes ABSOLUTE ?RELATIVE?", "tolerance takes (ABSOLUTE, RELATIVE) or ABSOLUTE"),
] + [(f"-{option}", option) for option in ("times", "deformation", "resultant", "tolerance", "iterations",
                                            "format", "output")]


def in_python_spelling(message):
    for tcl, python in SPELLINGS:
        message = message.replace(tcl, python)
    return message


def caught(zdxhost, command):
    out = zdxhost("section Plenarix 1 181e9 10.3e9 0.28 7.17e9 0.002\n"
                  f"if {{[catch {{{command}}} message]}} {{ puts $message }} else {{ puts OK }}\n")
    return out.rstrip("\n")


NAN = float("nan")
REFUSED = [
    (dict(times="0 1 in 10", deformation={"eps33": 0}), "-times {0 1 in 10} -deformation {eps33 0}"),
    (dict(times="0 1 in 10", deformation={"N11": 0}), "-times {0 1 in 10} -deformation {N11 0}"),
    (dict(times="0 1 in 10", resultant={8: 0}), "-times {0 1 in 10} -resultant {8 0}"),
    (dict(times="0 1 1"), "-times {0 1 1}"),
    (dict(times="0 x"), "-times {0 x}"),
    (dict(times=[0]), "-times {0}"),
    (dict(times="0 1 in 10", deformation={"eps11": [0, NAN]}), "-times {0 1 in 10} -deformation {eps11 {0 nan}}"),
    (dict(times="0 1 in 10", resultant={"N22": float("inf")}), "-times {0 1 in 10} -resultant {N22 inf}"),
    (dict(times="0 1 in 10", deformation={"eps11": [0, 0, 1]}), "-times {0 1 in 10} -deformation {eps11 {0 0 1}}"),
    (dict(times="0 1 in 10", deformation={"eps11": [0, "zero"]}), "-times {0 1 in 10} -deformation {eps11 {0 zero}}"),
    (dict(times="0 1 in 10", deformation={1: 0}, resultant={1: 0}), "-times {0 1 in 10} -deformation {1 0} -resultant {1 0}"),
    (dict(times="0 1 in 10", resultant={"M11": 0}), "-times {0 1 in 10} -resultant {M11 0}"),
    (dict(times="0 1 in 10", iterations=0), "-times {0 1 in 10} -iterations 0"),
    (dict(times="0 1 in 10", iterations=1000001), "-times {0 1 in 10} -iterations 1000001"),
    (dict(times="0 1 in 10", iterations=2000000), "-times {0 1 in 10} -iterations 2000000"),
    (dict(times="0 1 in 10", format="xml"), "-times {0 1 in 10} -format xml"),
]


@pytest.mark.parametrize("python, tcl", REFUSED, ids=[r[1] for r in REFUSED])
def test_refusals_are_value_errors_with_zdxhosts_messages(lamina, zdxhost, python, tcl):
    expected = in_python_spelling(caught(zdxhost, f"history run h 1 {tcl}"))
    with pytest.raises(ValueError) as raised:
        lamina.history(name="h", **python)
    assert raised.value.args[0] == expected
    assert not re.search(r"(^|[\s{])-(times|deformation|resultant|tolerance|iterations|format|output)\b",
                         raised.value.args[0])


# What only Python can be given: numbers where zdxhost has words, ints wider than any count, and
# values of the wrong kind.
@pytest.mark.parametrize("python, message", [
    (dict(times=[0, 1, "in", 10.0]),
     'history run: times: expected a positive whole number of steps after "in" but got "10.0"'),
    (dict(times=[0, 1, "in", 0]),
     'history run: times: expected a positive whole number of steps after "in" but got "0"'),
    (dict(times=[0, NAN]), 'history run: times: expected a finite time but got "nan"'),
    (dict(times=[0, None]), 'history run: times: expected a number or a word but got "None"'),
    (dict(times=None), "history run: the option times is required, e.g. times='0 1 in 10'"),
    (dict(times="0 1", tolerance=(1, 2, 3)),
     'history run: tolerance takes (ABSOLUTE, RELATIVE) or ABSOLUTE, but got "(1, 2, 3)"'),
    (dict(times="0 1", tolerance=(-1,)),
     'history run: tolerance: the tolerances must be finite and not negative, but got "(-1,)"'),
    (dict(times="0 1", iterations=10**30),
     'history run: iterations must be at most 1000000, but got "1000000000000000000000000000000"'),
    (dict(times="0 1", iterations=-(10**30)),
     'history run: iterations must be at least 1, but got "-1000000000000000000000000000000"'),
    (dict(times="0 1", iterations=2.5), 'history run: expected an integer count of iterations but got "2.5"'),
    (dict(times="0 1", iterations=True), 'history run: expected an integer count of iterations but got "True"'),
    (dict(times="0 1", deformation={2**70: 0}),
     "history run: deformation: component 1180591620717411303424 is not one of 0 to 7"),
    (dict(times="0 1", resultant={-1: 0}), "history run: resultant: component -1 is not one of 0 to 7"),
])
def test_refusals_of_pythons_own_values(lamina, python, message):
    with pytest.raises(ValueError) as raised:
        lamina.history(**python)
    assert raised.value.args[0] == message


def test_times_given_as_numbers_are_the_times_of_their_words(lamina, zdxhost):
    # 0.1 is not a whole number of steps away from anything: the times must be its bits, not a
    # rounding of some text of it.
    table = lamina.history(times=[0, 0.1, "in", 3, 1 / 3, 2**53 + 1], deformation={"eps11": [0, 0, 1, 1e-3]})
    np.testing.assert_array_equal(
        bits(as_rows(table)),
        bits(zdxhost_rows(zdxhost, "-times {0 0.1 in 3 0.3333333333333333 9007199254740993} "
                                   "-deformation {eps11 {0 0 1 1e-3}}")))


def test_a_removed_section_is_a_key_error(lamina):
    lamina.remove()
    with pytest.raises(KeyError) as raised:
        lamina.history(times="0 1")
    assert raised.value.args[0] == "history run: no section with tag 1"


def test_a_step_that_cannot_converge_keeps_the_rows_before_it(lamina, zdxhost):
    # The bending block is regular, but this section never answers a bending resultant: from time
    # 0.5 on the imposed M11 cannot be met.
    options = dict(times="0 1 in 10", deformation={"eps11": [0, 0, 1, 0.001]},
                   resultant={"M11": [0, 0, 0.5, 0, 1, 1], "M22": 0}, iterations=5)
    expected = caught(zdxhost, "history run h 1 -times {0 1 in 10} -deformation {eps11 {0 0 1 0.001}} "
                               "-resultant {M11 {0 0 0.5 0 1 1} M22 0} -iterations 5")
    with pytest.raises(plenarix.NotConverged) as raised:
        lamina.history(name="h", **options)
    failure = raised.value
    assert isinstance(failure, RuntimeError)
    assert failure.args[0] == expected
    # Without a name, the message names none.
    with pytest.raises(plenarix.NotConverged) as unnamed:
        lamina.history(**options)
    assert unnamed.value.args[0] == expected.replace("history run: h: ", "history run: ")
    assert (failure.step, failure.time, failure.iterations) == (6, 0.6, 5)
    assert len(failure.table) == 6 and failure.table["time"][-1] == 0.5
    # The section is back at the last converged state.
    np.testing.assert_array_equal(bits(lamina.deformation()),
                                  bits(as_rows(failure.table)[-1, 1:9]))


@pytest.mark.parametrize("theta", [0, 15, 45, 90, -30])
def test_a_fibre_angle_turns_the_components_as_lamination_theory(theta):
    # N_x = 1000 alone on graphite/epoxy with the fibres at theta: the strains S-bar N / h.
    E1, E2, nu, G, h = 181e9, 10.3e9, 0.28, 7.17e9, 0.002
    s = plenarix.section("Plenarix", 1, E1, E2, nu, G, h)
    table = s.history(times="0 1 in 1", resultant={"N11": [0, 0, 1, 1000], "N22": 0, "N12": 0}, angle=theta)
    c, sn = np.cos(np.radians(theta)), np.sin(np.radians(theta))
    S11, S22, S12, S66 = 1 / E1, 1 / E2, -nu / E1, 1 / G
    expected = np.array([S11 * c**4 + (2 * S12 + S66) * sn**2 * c**2 + S22 * sn**4,
                         S12 * (sn**4 + c**4) + (S11 + S22 - S66) * sn**2 * c**2,
                         (2 * S11 - 2 * S12 - S66) * sn * c**3 - (2 * S22 - 2 * S12 - S66) * sn**3 * c]) * 1000 / h
    last = table[-1]
    np.testing.assert_allclose([last["eps11"], last["eps22"], last["gamma12"]], expected, rtol=0,
                               atol=1e-8 * np.abs(expected).max())


@pytest.mark.parametrize("value", [float("nan"), float("-inf"), "x", [1, 2]])
def test_a_history_angle_that_is_not_a_finite_number_is_refused(value):
    s = plenarix.section("Plenarix", 1, 30, 12, 0.25, 5, 0.2)
    with pytest.raises(ValueError, match="the fibre angle must be a finite number of degrees, not"):
        s.history(times="0 1 in 1", deformation={"eps11": 0.001}, angle=value)
