"""Sections from Python against the same sections driven by zdxhost, bit for bit, and the rules of
what the module hands out: copies, float64, the plug-in bound once per process."""
import math
import os

import numpy as np
import pytest

import plenarix
from conftest import bits, word

INF = math.inf
NAN = math.nan

# Section constants (E1, E2, nu, G, h, rho): ordinary, degenerate, infinite and NaN.
CONSTANTS = {
    "typical": (30.0, 12.0, 0.25, 5.0, 0.2, 2.4),
    "closed_form_case": (9.0, 18.0, 0.5, 3.0, 1.0, 0.0),
    "nu_zero": (30.0, 12.0, 0.0, 5.0, 0.2, 1.0),
    "nu_one": (30.0, 12.0, 1.0, 5.0, 0.2, 1.0),
    "E1_zero": (0.0, 12.0, 0.3, 5.0, 0.2, 1.0),
    "negative_and_thin": (-4.0, 3.0, -1.0, -2.0, 0.0, 1.0),
    "nan_and_inf": (30.0, NAN, 0.3, INF, 0.2, 1.0),
}

# Deformations: ordinary, signed zeros, infinities, NaNs of both signs, huge and subnormal values.
NEG_NAN = -np.float64(np.nan)
DEFORMATIONS = {
    "ones": [1.0] * 8,
    "typical": [1.0e-3, -2.5e-4, 3.0e-4, 1.5e-2, -7.0e-3, 2.0e-3, 4.0e-4, -1.0e-4],
    "special": [-0.0, 0.0, -1.0, INF, -INF, INF, NAN, 0.0],
    "negative_nan": [NEG_NAN, 1.0, 0.0, 0.0, NEG_NAN, 0.0, -1.0, 0.0],
    "extremes": [-1e300, 1e300, 1e-310, -0.0, -0.0, -0.0, -0.0, -0.0],
}

QUERIES = ["deformation", "resultant", "tangent", "initialTangent", "flexibility"]


def zdxhost_bits(zdxhost, constants, deformation):
    """Every answer of zdxhost for one section, as hex of the doubles' bytes."""
    words = " ".join(word(v) for v in constants)
    trial = " ".join(word(v) for v in deformation)
    lines = [f"section Plenarix 7 {words}", f"sec trial 7 {trial}"]
    for query in QUERIES:
        lines.append(f"puts [binary encode hex [binary format d* [join [sec {query} 7]]]]")
    lines.append("puts [binary encode hex [binary format d [sec density 7]]]")
    out = zdxhost("\n".join(lines) + "\n").split("\n")
    return [np.frombuffer(bytes.fromhex(line), dtype=np.float64) for line in out[: len(QUERIES) + 1]]


def python_answers(section):
    return [
        section.deformation(),
        section.resultant(),
        section.tangent(),
        section.initial_tangent(),
        section.flexibility(),
        np.array([section.density()]),
    ]


@pytest.mark.parametrize("constants", CONSTANTS.values(), ids=CONSTANTS.keys())
@pytest.mark.parametrize("deformation", DEFORMATIONS.values(), ids=DEFORMATIONS.keys())
def test_every_answer_has_zdxhosts_bits(zdxhost, constants, deformation):
    expected = zdxhost_bits(zdxhost, constants, deformation)
    section = plenarix.section("Plenarix", 7, *constants)
    section.trial(np.array(deformation, dtype=np.float64))
    for name, want, got in zip(QUERIES + ["density"], expected, python_answers(section)):
        assert got.dtype == np.float64, name
        np.testing.assert_array_equal(bits(got.ravel()), bits(want), err_msg=name)


def test_description_is_zdxhosts(zdxhost):
    expected = zdxhost("section Plenarix 7 30 12 0.25 5 0.2 2.4\nputs -nonewline [sec describe 7]\n")
    section = plenarix.section("Plenarix", 7, 30, 12, 0.25, 5, 0.2, 2.4)
    assert section.describe() == expected
    assert section.describe().startswith("Plenarix: \n   Young's Modulus E1 = 30\n")


def test_closed_form_resultant_and_tangent():
    # E1 = 9, E2 = 18, nu = 0.5, G = 3, h = 1, every deformation 1: the membrane resultants of
    # orthotropic plane stress, 36, 54, 3, and signed zeros for bending and shear.
    section = plenarix.section("Plenarix", 3, 9, 18, 0.5, 3, 1)
    section.trial(np.ones(8))
    np.testing.assert_array_equal(bits(section.resultant()),
                                  bits([36.0, 54.0, 3.0, -0.0, -0.0, -0.0, 0.0, 0.0]))
    expected = np.zeros((8, 8))
    expected[0, 0], expected[0, 1], expected[1, 0], expected[1, 1], expected[2, 2] = 18, 18, 18, 36, 3
    expected[3, 4] = expected[4, 3] = -0.5
    np.testing.assert_array_equal(bits(section.tangent()), bits(expected))
    assert section.density() == 0.0


def test_answers_are_copies_not_views_of_the_shared_results():
    a = plenarix.section("Plenarix", 1, 30, 12, 0.25, 5, 0.2, 2.4)
    b = plenarix.section("Plenarix", 2, 210, 70, 0.3, 27, 0.01, 7.85)
    a.trial([1e-3, 0, 0, 0, 0, 0, 0, 0])
    b.trial([0, 2e-3, 0, 0, 0, 0, 0, 0])
    resultant_a, tangent_a, deformation_a = a.resultant(), a.tangent(), a.deformation()
    kept = resultant_a.copy(), tangent_a.copy(), deformation_a.copy()
    # The plug-in refills one resultant and one tangent for all its sections.
    b.resultant(), b.tangent()
    for got, want in zip((resultant_a, tangent_a, deformation_a), kept):
        np.testing.assert_array_equal(bits(got), bits(want))
        assert got.flags.owndata and got.flags.writeable and got.flags.c_contiguous
    assert resultant_a.shape == (8,) and tangent_a.shape == (8, 8) and deformation_a.shape == (8,)
    # Writing into an answer changes neither the section nor the next answer.
    resultant_a[:] = 99.0
    deformation_a[:] = 99.0
    np.testing.assert_array_equal(bits(a.resultant()), bits(kept[0]))
    np.testing.assert_array_equal(bits(a.deformation()), bits(kept[2]))


def test_state_changes_keep_the_trial_deformation():
    # The section has no history: commit and both reverts keep the last trial deformation.
    section = plenarix.section("Plenarix", 5, 30, 12, 0.25, 5, 0.2)
    section.trial([1, 2, 3, 4, 5, 6, 7, 8])
    for change in (section.commit, section.revert, section.revert_to_start):
        assert change() is None
        np.testing.assert_array_equal(section.deformation(), np.arange(1.0, 9.0))


@pytest.mark.parametrize("given, expected", [
    ((7, 30, 12, 0.25, 5, 0.2, 2.4), 0.48),
    ((7, "30", "12", "0.25", "5", "0.2", "2.4"), 0.48),
    ((np.int64(7), np.float64(30), np.float32(12), 0.25, 5, np.float32(0.5), 2), 1.0),
    ((7, 30, 12, 0.25, 5, 0.2), 0.0),  # six words: no rho
])
def test_words_of_the_section_command(given, expected):
    section = plenarix.section("Plenarix", *given)
    assert section.tag == 7
    assert section.density() == expected
    section.remove()


def test_sections_are_kept_by_tag_until_removed():
    with plenarix.section("Plenarix", 4, 30, 12, 0.25, 5, 0.2) as first:
        plenarix.section("Plenarix", 2, 30, 12, 0.25, 5, 0.2)
        assert plenarix.tags() == [2, 4]
        again = plenarix.get(4)
        again.trial(np.full(8, 0.5))
        np.testing.assert_array_equal(first.deformation(), np.full(8, 0.5))
        assert repr(first) == "<plenarix.Section 4>"
    assert plenarix.tags() == [2]
    plenarix.remove(2)
    assert plenarix.tags() == []


def test_the_plug_in_is_bound_once_per_process(run_python):
    code = (
        "import plenarix\n"
        "for tag in range(1, 4): plenarix.section('Plenarix', tag, 30, 12, 0.25, 5, 0.2)\n"
        "print(plenarix.loaded_file('Plenarix'))\n"
    )
    done = run_python("-c", code)
    assert done.stderr.count("global pointers passed\n") == 1
    assert done.stderr.count("Plenarix called from user dll\n") == 1
    assert done.stdout.strip().endswith("/libPlenarix.so")


def test_search_path_is_zdxhosts(run_python, tmp_path):
    first, second = tmp_path / "a", tmp_path / "b"
    code = "import plenarix; print('\\n'.join(plenarix.search_path()))"
    done = run_python("-c", code, env={"ZDX_PLUGIN_PATH": f"{first}::{second}:{first}"})
    folders = done.stdout.split()
    # Empty entries and later copies are dropped; then the built plug-in's folder (the installed
    # one does not exist beside a module in a build tree).
    assert folders == [str(first), str(second), os.environ["PLENARIX_PLUGIN_FOLDER"]]
    # A plug-in found on ZDX_PLUGIN_PATH comes first; an empty folder there does not hide the built one.
    done = run_python("-c", "import plenarix; s = plenarix.section('Plenarix', 1, 1, 1, 0, 1, 1);"
                            "print(plenarix.loaded_file('Plenarix'))", env={"ZDX_PLUGIN_PATH": str(first)})
    assert done.stdout.strip().endswith("libPlenarix.so")


def test_the_installed_module_never_looks_into_the_build_tree(run_python, tmp_path):
    # The installed variant searches ZDX_PLUGIN_PATH and the plug-in folder beside its installed
    # place only; in the build tree that place does not exist.
    folder = os.environ.get("PLENARIX_INSTALLED_MODULE_DIR")
    if not folder:
        pytest.skip("PLENARIX_INSTALLED_MODULE_DIR is not set")
    code = ("import plenarix, sys\n"
            "print(plenarix.__file__)\n"
            "print('|'.join(plenarix.search_path()))\n"
            "try:\n    plenarix.section('Plenarix', 1, 1, 1, 0, 1, 1)\n"
            "except RuntimeError as e:\n    print(e)\n")
    done = run_python("-c", code, env={"PYTHONPATH": folder})
    module, path, failure = done.stdout.splitlines()
    assert module.startswith(folder)
    assert path == ""
    assert failure == ('section: unknown section type "Plenarix": no libPlenarix.so in the plug-in '
                       'search path  (no folder to search)')
    done = run_python("-c", code, env={"PYTHONPATH": folder,
                                       "ZDX_PLUGIN_PATH": os.environ["PLENARIX_PLUGIN_FOLDER"]})
    assert done.stdout.splitlines()[1:] == [os.environ["PLENARIX_PLUGIN_FOLDER"]]
