"""Batch evaluation against single calls (bit for bit) and against the closed-form stiffness of an
orthotropic membrane in plane stress."""
import numpy as np
import pytest

import plenarix
from conftest import bits

SPECIAL = [0.0, -0.0, 1.0, -1.0, np.inf, -np.inf, np.nan, 1e-310, -1e300]


@pytest.fixture
def section():
    return plenarix.section("Plenarix", 7, 30, 12, 0.25, 5, 0.2, 2.4)


def deformation_rows():
    rng = np.random.default_rng(20)
    ordinary = rng.normal(scale=1e-3, size=(200, 8))
    special = rng.choice(SPECIAL, size=(50, 8))
    return np.vstack([ordinary, special])


def test_each_row_equals_single_calls_bit_for_bit(section):
    rows = deformation_rows()
    resultants, tangents = section.evaluate(rows, tangents=True)
    assert resultants.shape == (len(rows), 8) and tangents.shape == (len(rows), 8, 8)
    assert resultants.dtype == tangents.dtype == np.float64
    for i, row in enumerate(rows):
        section.trial(row)
        np.testing.assert_array_equal(bits(resultants[i]), bits(section.resultant()), err_msg=f"row {i}")
        np.testing.assert_array_equal(bits(tangents[i]), bits(section.tangent()), err_msg=f"row {i}")


def test_without_tangents_the_same_resultants(section):
    rows = deformation_rows()
    alone = section.evaluate(rows)
    with_tangents, _ = section.evaluate(rows, tangents=True)
    assert isinstance(alone, np.ndarray)
    np.testing.assert_array_equal(bits(alone), bits(with_tangents))


def test_strided_input_needs_no_copy_and_gives_the_same_rows(section):
    rows = deformation_rows()
    wide = np.zeros((len(rows), 16))
    wide[:, ::2] = rows
    np.testing.assert_array_equal(bits(section.evaluate(wide[:, ::2])), bits(section.evaluate(rows)))
    np.testing.assert_array_equal(bits(section.evaluate(rows[::-1])), bits(section.evaluate(rows)[::-1]))
    np.testing.assert_array_equal(bits(section.evaluate(np.asfortranarray(rows))), bits(section.evaluate(rows)))
    as_lists = section.evaluate(rows[:3].tolist())
    np.testing.assert_array_equal(bits(as_lists), bits(section.evaluate(rows[:3])))


def test_the_trial_deformation_is_put_back(section):
    section.trial([1, 2, 3])
    section.evaluate(np.ones((4, 8)), tangents=True)
    np.testing.assert_array_equal(section.deformation(), [1.0, 2.0, 3.0])


def test_an_empty_batch(section):
    resultants, tangents = section.evaluate(np.zeros((0, 8)), tangents=True)
    assert resultants.shape == (0, 8) and tangents.shape == (0, 8, 8)


def test_membrane_rows_against_plane_stress_closed_form():
    # Orthotropic plane stress: nu21 = nu12 E2/E1, Q11 = E1/(1 - nu12 nu21), Q22 = E2/(1 - nu12 nu21),
    # Q12 = nu12 E2/(1 - nu12 nu21), Q66 = G; membrane stiffness A = h Q.
    E1, E2, nu, G, h = 30.0, 12.0, 0.25, 5.0, 0.2
    section = plenarix.section("Plenarix", 11, E1, E2, nu, G, h)
    nu21 = nu * E2 / E1
    q = 1.0 - nu * nu21
    A = h * np.array([[E1 / q, nu * E2 / q, 0], [nu * E2 / q, E2 / q, 0], [0, 0, G]])
    rng = np.random.default_rng(7)
    rows = np.zeros((1000, 8))
    rows[:, :3] = rng.uniform(-1e-3, 1e-3, size=(1000, 3))
    resultants, tangents = section.evaluate(rows, tangents=True)
    np.testing.assert_allclose(resultants[:, :3], rows[:, :3] @ A.T, rtol=1e-12, atol=1e-18)
    np.testing.assert_allclose(tangents[:, :3, :3], np.broadcast_to(A, (1000, 3, 3)), rtol=1e-14)
    # Bending and shear resultants are signed zeros.
    assert np.all(resultants[:, 3:] == 0.0)


def test_a_large_batch_equals_small_ones(section):
    # Large batches write their tangents past the cache; the values are the same as in small ones.
    rows = np.random.default_rng(3).normal(scale=1e-3, size=(40_000, 8))
    rows[::97] = np.random.default_rng(4).choice(SPECIAL, size=rows[::97].shape)
    resultants, tangents = section.evaluate(rows, tangents=True)
    for start in range(0, len(rows), 5000):
        part_r, part_t = section.evaluate(rows[start:start + 5000], tangents=True)
        np.testing.assert_array_equal(bits(resultants[start:start + 5000]), bits(part_r))
        np.testing.assert_array_equal(bits(tangents[start:start + 5000]), bits(part_t))
    section.trial(rows[-1])
    np.testing.assert_array_equal(bits(tangents[-1]), bits(section.tangent()))
