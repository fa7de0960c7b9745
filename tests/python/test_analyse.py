"""analyse() computes what the anticrossing program computes, to the last bit."""

import os
import pathlib
import subprocess
import threading
import time

import numpy as np
import pytest

import anticrossing

SOURCE = pathlib.Path(os.environ.get("ANTICROSSING_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLE = SOURCE / "examples" / "two-level"


def example_arrays():
    one = np.loadtxt(EXAMPLE / "eigenvalue1.dat")
    two = np.loadtxt(EXAMPLE / "eigenvalue2.dat")
    return one[:, 0], one[:, 1], two[:, 1]


def run_program(tmp_path, settings):
    """Runs the built anticrossing on the bundled curves; returns its report and bare files."""
    for name in ("eigenvalue1.dat", "eigenvalue2.dat"):
        (tmp_path / name).write_bytes((EXAMPLE / name).read_bytes())
    (tmp_path / "JQanticrossing.in").write_text(settings)
    done = subprocess.run([os.environ["ANTICROSSING_EXE"]], cwd=tmp_path, capture_output=True,
                          text=True, check=True)
    bare = [np.atleast_2d(np.loadtxt(tmp_path / name))
            for name in ("eigenvalue1-bare.dat", "eigenvalue2-bare.dat")]
    return done.stdout, bare


def report_numbers(report, prefix):
    """The numbers of the report lines that start with `prefix`, as Python floats."""
    found = []
    for line in report.splitlines():
        line = line.strip()
        if line.startswith(prefix):
            found.append(line[len(prefix):].strip())
    return found


@pytest.mark.parametrize("settings, g", [
    ("Nh = 101\nNintervals = 4097\n", None),
    ("Nh = 101\ng = 0.2\nNhToSolveAnticrossingEquation = 51\n", 0.2),
])
def test_the_bundled_example_gives_the_numbers_of_the_program(tmp_path, settings, g):
    report, (bare1, bare2) = run_program(tmp_path, settings)
    h, e1, e2 = example_arrays()
    window = 51 if "NhToSolve" in settings else 0
    result = anticrossing.analyse(h, e1, e2, g=g, window=window)

    # Both R-squared lines, bit for bit (the report writes the shortest round-trip form).
    assert [float(x) for x in report_numbers(report, "R-squared =")] == [
        result.fit1.rsquared, result.fit2.rsquared]
    if g is None:
        assert result.g_source == "searched"
        assert float(report_numbers(report, "Hence    g =")[0]) == result.g
        pair = result.closest_pair
        distance, rest = report_numbers(report, "The minimum distance is")[0].split(" at x1=")
        x1, x2 = rest.split(", x2=")
        assert (float(distance), float(x1), float(x2)) == (pair.distance, pair.x1, pair.x2)
        assert pair.nintervals == 4097
    else:
        assert result.g_source == "given" and result.g == g and result.closest_pair is None

    # The bare files hold the samples of the window with a real root, in order, bit for bit.
    has_root = ~np.isnan(result.bare1)
    assert np.array_equal(bare1[:, 0], result.window_h[has_root])
    assert np.array_equal(bare1[:, 1], result.bare1[has_root])
    assert np.array_equal(bare2[:, 1], result.bare2[has_root])
    assert np.array_equal(result.window_h, result.h[result.window])
    assert len(result.bare1) == len(result.window_h) == (51 if window else 101)


def test_h_is_rounded_as_the_run_rounds_it():
    h = np.array([-2.5, -1.49, 0.5, 1.5, 2.49, 3.0, 4.7])
    result = anticrossing.analyse(h, np.arange(7.0), -np.arange(7.0), degree=2, g=0.0)
    assert list(result.h) == [-3, -1, 1, 2, 2, 3, 5]


def test_any_array_of_numbers_is_taken():
    h, e1, e2 = example_arrays()
    plain = anticrossing.analyse(h, e1, e2, g=0.2)
    # Integers, views with a stride, lists: the same numbers.
    stacked = np.stack([e1, e2], axis=1)
    strided = anticrossing.analyse(h.astype(np.int64), stacked[:, 0], stacked[:, 1], g=0.2)
    listed = anticrossing.analyse(list(h), list(e1), list(e2), g=0.2)
    for other in (strided, listed):
        assert np.array_equal(other.bare1, plain.bare1)
        assert np.array_equal(other.fit1.coefficients, plain.fit1.coefficients)


@pytest.mark.parametrize("arrays, keywords, message", [
    (([1, 2, 3], [1, 2], [1, 2, 3]), {},
     "h, e1 and e2 hold 3, 2 and 3 values: they must be of one length"),
    (([1, 2, 3], [1, 2, 3], [3, 2, 1]), {},
     "PolynomialDegreeg = 6 needs at least 7 samples, but Nh = 3"),
    (([1, np.nan, 3], [1, 2, 3], [3, 2, 1]), {"degree": 1},
     "h[1]: the control parameter NaN does not round to a whole number within the 32-bit range"),
    (([1, 2, 3], [1, 2, 3], [3, 2, 1]), {"degree": 1, "g": 0.1, "window": -3},
     "NhToSolveAnticrossingEquation = -3 leaves no sample to solve: it must be positive "
     "(0 means all samples)"),
    (([1, 2, 3], [np.nan] * 3, [3, 2, 1]), {"degree": 1},
     "the coupling g could not be estimated: no pair of points of the two fitted curves has a "
     "finite distance (the fitted coefficients are not all finite numbers)"),
])
def test_errors_carry_the_message_of_the_program(arrays, keywords, message):
    with pytest.raises(ValueError) as raised:
        anticrossing.analyse(*arrays, **keywords)
    assert str(raised.value) == message


def test_arrays_must_be_one_dimensional():
    with pytest.raises(ValueError, match="h must be one-dimensional"):
        anticrossing.analyse(np.zeros((3, 2)), [1, 2, 3], [1, 2, 3])


def test_the_search_lets_other_threads_run():
    # While the finest search runs in one thread, another keeps running: the longest pause it
    # sees is a small part of the search's time.
    h, e1, e2 = example_arrays()
    finished = threading.Event()
    duration = []

    def search():
        start = time.monotonic()
        anticrossing.analyse(h, e1, e2, nintervals=99999999)
        duration.append(time.monotonic() - start)
        finished.set()

    worker = threading.Thread(target=search)
    last = time.monotonic()
    longest = 0.0
    worker.start()
    while not finished.is_set():
        now = time.monotonic()
        longest = max(longest, now - last)
        last = now
    worker.join()
    assert longest < duration[0] / 2, (longest, duration[0])


def test_results_read_plainly():
    h, e1, e2 = example_arrays()
    text = repr(anticrossing.analyse(h, e1, e2))
    assert text.startswith("Analysis(g=0.20147253999864717 (searched, closest pair at h = ")
    assert "97 of 101 with real bare eigenvalues" in text
