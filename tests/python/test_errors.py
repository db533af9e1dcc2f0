"""Failures as Python exceptions with zdxhost's messages, and arrays that must not crash the
interpreter: wrong shapes, dtypes, strides and sizes."""
import numpy as np
import pytest

import plenarix
from conftest import bits

TYPICAL = (30, 12, 0.25, 5, 0.2, 2.4)


def caught(zdxhost, setup, command):
    """zdxhost's error message for `command` after `setup`."""
    out = zdxhost(setup + f"\nif {{[catch {{{command}}} message]}} {{ puts $message }} else {{ puts OK }}\n")
    return out.rstrip("\n")


def removed_section():
    section = plenarix.section("Plenarix", 9, *TYPICAL)
    section.remove()
    return section


# (name, what Python does, zdxhost's set-up, zdxhost's command, exception).
CASES = [
    ("unknown_tag_trial", lambda: removed_section().trial([0] * 8), "", "sec trial 9 0 0 0 0 0 0 0 0", KeyError),
    ("unknown_tag_resultant", lambda: removed_section().resultant(), "", "sec resultant 9", KeyError),
    ("unknown_tag_tangent", lambda: removed_section().tangent(), "", "sec tangent 9", KeyError),
    ("unknown_tag_describe", lambda: removed_section().describe(), "", "sec describe 9", KeyError),
    ("unknown_tag_commit", lambda: removed_section().commit(), "", "sec commit 9", KeyError),
    ("unknown_tag_remove", lambda: removed_section().remove(), "", "sec remove 9", KeyError),
    ("not_a_number", lambda: plenarix.section("Plenarix", 7, *TYPICAL).trial([0, "x", 0]),
     "section Plenarix 7 30 12 0.25 5 0.2 2.4", "sec trial 7 0 x 0", ValueError),
    ("short_deformation", lambda: _short("resultant"), "section Plenarix 7 30 12 0.25 5 0.2 2.4\nsec trial 7 1 2 3",
     "sec resultant 7", ValueError),
    ("short_deformation_tangent", lambda: _short("tangent"),
     "section Plenarix 7 30 12 0.25 5 0.2 2.4\nsec trial 7 1 2 3", "sec tangent 7", ValueError),
    ("short_deformation_flexibility", lambda: _short("flexibility"),
     "section Plenarix 7 30 12 0.25 5 0.2 2.4\nsec trial 7 1 2 3", "sec flexibility 7", ValueError),
    ("too_few_words", lambda: plenarix.section("Plenarix", 7, 30, 12), "", "section Plenarix 7 30 12", ValueError),
    ("bad_tag_word", lambda: plenarix.section("Plenarix", "seven", *TYPICAL), "",
     "section Plenarix seven 30 12 0.25 5 0.2 2.4", ValueError),
    ("bad_number_word", lambda: plenarix.section("Plenarix", 7, 30, "x", 0.25, 5, 0.2), "",
     "section Plenarix 7 30 x 0.25 5 0.2", ValueError),
    ("taken_tag", lambda: [plenarix.section("Plenarix", 7, *TYPICAL) for _ in range(2)],
     "section Plenarix 7 30 12 0.25 5 0.2 2.4", "section Plenarix 7 30 12 0.25 5 0.2 2.4", ValueError),
    ("bad_type", lambda: plenarix.section("no/such", 7, *TYPICAL), "", "section no/such 7 30 12 0.25 5 0.2 2.4",
     ValueError),
    ("unknown_type", lambda: plenarix.section("NoSuchSection", 7, *TYPICAL), "",
     "section NoSuchSection 7 30 12 0.25 5 0.2 2.4", RuntimeError),
]


def _short(query):
    section = plenarix.section("Plenarix", 7, *TYPICAL)
    section.trial([1, 2, 3])
    getattr(section, query)()


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_exception_carries_zdxhosts_message(zdxhost, case, monkeypatch):
    name, act, setup, command, kind = case
    # zdxhost's search path in messages is the built plug-in's folder, as the module's is here.
    expected = caught(zdxhost, setup, command)
    assert expected != "OK"
    with pytest.raises(kind) as raised:
        act()
    assert raised.value.args[0] == expected


def test_a_failing_plug_in_is_a_runtime_error(tmp_path, run_python):
    # A file named like a plug-in that is no shared object: the loader's reason, as zdxhost gives it.
    (tmp_path / "libBroken.so").write_text("not a shared object\n")
    code = ("import plenarix\n"
            "try:\n    plenarix.section('Broken', 1, 2, 3, 4, 5, 6)\n"
            "except RuntimeError as e:\n    print(e)\n")
    done = run_python("-c", code, env={"ZDX_PLUGIN_PATH": str(tmp_path)})
    assert done.stdout.startswith('section: cannot load the plug-in for section type "Broken": ')
    assert "libBroken.so" in done.stdout


@pytest.fixture
def section():
    return plenarix.section("Plenarix", 7, *TYPICAL)


REFERENCE = np.array([1e-3, -2e-4, 3e-4, 1e-2, -7e-3, 2e-3, 4e-4, -1e-4])


@pytest.mark.parametrize("given", [
    REFERENCE.tolist(),
    tuple(REFERENCE),
    np.repeat(REFERENCE, 2)[::2],              # every second entry
    REFERENCE[::-1].copy()[::-1],              # negative stride
    REFERENCE.astype(">f8"),                   # other byte order
    np.asfortranarray(REFERENCE),
])
def test_any_layout_of_the_same_numbers_is_the_same_deformation(section, given):
    section.trial(REFERENCE)
    want = section.resultant()
    section.trial(given)
    np.testing.assert_array_equal(bits(section.deformation()), bits(REFERENCE))
    np.testing.assert_array_equal(bits(section.resultant()), bits(want))


def test_integers_and_narrow_floats_are_widened_exactly(section):
    section.trial(np.arange(8, dtype=np.int32))
    np.testing.assert_array_equal(section.deformation(), np.arange(8.0))
    section.trial(np.array([0.1] * 8, dtype=np.float32))
    np.testing.assert_array_equal(section.deformation(), np.float64(np.float32(0.1)))


@pytest.mark.parametrize("given, message", [
    (np.zeros((2, 4)), "sec trial: expected a vector of numbers but got an array of shape (2, 4)"),
    (np.zeros(8, dtype=complex), "sec trial: expected an array of real numbers but got an array of dtype complex128"),
    (np.zeros(8, dtype=bool), "sec trial: expected an array of real numbers but got an array of dtype bool"),
    (np.array(["0"] * 8), "sec trial: expected an array of real numbers but got an array of dtype <U1"),
    (np.zeros(8, dtype=object), "sec trial: expected an array of real numbers but got an array of dtype object"),
    (np.zeros(8, dtype=np.longdouble), "sec trial: expected an array of real numbers but got an array of dtype float128"),
    ([0, 0, True], 'sec trial: expected a number but got "True"'),
    ([0, 1j], 'sec trial: expected a number but got "1j"'),
    ([[0, 1], [2, 3]], 'sec trial: expected a number but got "[0, 1]"'),
    ("0 0 0", 'sec trial: expected a number but got "0 0 0"'),
    (None, 'sec trial: expected a number but got "None"'),
    (np.broadcast_to(np.zeros(1), (2**31,)), "sec trial: 2147483648 values are more than a deformation holds"),
])
def test_bad_deformations_are_value_errors_and_change_nothing(section, given, message):
    section.trial(REFERENCE)
    with pytest.raises(ValueError) as raised:
        section.trial(given)
    assert raised.value.args[0] == message
    np.testing.assert_array_equal(section.deformation(), REFERENCE)


def test_nan_passes_where_zdxhost_passes_it(section):
    # zdxhost takes NaN in a trial deformation and in the section's constants; so does the module.
    section.trial([np.nan, 0, 0, 0, 0, 0, 0, 0])
    got = section.resultant()
    assert np.isnan(got[0]) and np.isnan(got[1])
    other = plenarix.section("Plenarix", 8, 30, "nan", 0.25, 5, 0.2)
    other.trial(np.ones(8))
    assert np.isnan(other.resultant()[1])


@pytest.mark.parametrize("given, message", [
    (np.zeros(8), "evaluate: expected deformations of shape (N, 8) but got an array of shape (8,)"),
    (np.zeros((3, 7)), "evaluate: expected deformations of shape (N, 8) but got an array of shape (3, 7)"),
    (np.zeros((2, 3, 8)), "evaluate: expected deformations of shape (N, 8) but got an array of shape (2, 3, 8)"),
    (np.zeros((3, 8), dtype=complex),
     "evaluate: expected an array of real numbers but got an array of dtype complex128"),
    ([[0] * 8, ["x"] * 8], "evaluate: expected an array of real numbers but got an array of dtype <U21"),
    (5.0, "evaluate: expected deformations of shape (N, 8) but got an array of shape ()"),
])
def test_bad_batches_are_value_errors(section, given, message):
    with pytest.raises(ValueError) as raised:
        section.evaluate(given)
    assert raised.value.args[0] == message


def test_a_ragged_batch_is_a_value_error(section):
    with pytest.raises(ValueError, match="^evaluate: expected an array of deformations: "):
        section.evaluate([[0] * 8, [0] * 7])


@pytest.mark.parametrize("tangents", [False, True])
def test_a_batch_too_large_for_memory_fails_cleanly(section, tangents):
    # No copy of a broadcast input is made; the results alone (2^40 rows) cannot be held.
    huge = np.broadcast_to(np.zeros(8), (2**40, 8))
    section.trial(REFERENCE)
    with pytest.raises((MemoryError, ValueError)):
        section.evaluate(huge, tangents=tangents)
    np.testing.assert_array_equal(section.deformation(), REFERENCE)


def test_removed_section_refuses_a_batch_with_a_key_error(section):
    section.remove()
    with pytest.raises(KeyError) as raised:
        section.evaluate(np.zeros((1, 8)))
    assert raised.value.args[0] == "evaluate: no section with tag 7"
