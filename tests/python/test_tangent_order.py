"""The order of rows and columns in every tangent the module copies out, seen through a test double
of a plug-in (libSkewed.so, on ZDX_PLUGIN_PATH) whose tangent is K(i, j) = 10 i + j + 1 and whose
resultant is K e: a transposed or permuted copy shows as another matrix."""
import numpy as np
import pytest

import plenarix

K = np.array([[10.0 * i + j + 1 for j in range(8)] for i in range(8)])


@pytest.fixture
def skewed():
    return plenarix.section("Skewed", 3)


def test_a_single_tangent_is_row_by_row(skewed):
    skewed.trial([1, 0, 0, 0, 0, 0, 0, 0])
    np.testing.assert_array_equal(skewed.tangent(), K)
    np.testing.assert_array_equal(skewed.resultant(), K[:, 0])


@pytest.mark.parametrize("layout", ["c", "fortran", "strided"])
def test_batch_tangents_and_resultants_are_row_by_row(skewed, layout):
    rows = np.arange(40.0).reshape(5, 8) - 7
    given = {"c": rows, "fortran": np.asfortranarray(rows), "strided": np.repeat(rows, 2, axis=1)[:, ::2]}[layout]
    resultants, tangents = skewed.evaluate(given, tangents=True)
    assert tangents.shape == (5, 8, 8)
    for k in range(5):
        np.testing.assert_array_equal(tangents[k], K, err_msg=f"row {k}")
        np.testing.assert_array_equal(resultants[k], K @ rows[k], err_msg=f"row {k}")
