"""fit_model() and concavity() compute what anticrossing-model and anticrossing-concavity do."""

import os
import pathlib
import subprocess
import threading

import numpy as np
import pytest

import anticrossing

SOURCE = pathlib.Path(os.environ.get("ANTICROSSING_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLE = SOURCE / "examples" / "two-level"
PROGRAMS = pathlib.Path(os.environ["ANTICROSSING_EXE"]).parent


def two_level(h, g0, bare1, bare2):
    """The eigenvalues of bare curves bare1(h), bare2(h) coupled by g0."""
    e1, e2 = bare1(h), bare2(h)
    half_gap = np.sqrt(((e1 - e2) / 2) ** 2 + g0 ** 2)
    return (e1 + e2) / 2 + half_gap, (e1 + e2) / 2 - half_gap


def run_in(tmp_path, program, settings):
    for name in ("eigenvalue1.dat", "eigenvalue2.dat"):
        (tmp_path / name).write_bytes((EXAMPLE / name).read_bytes())
    (tmp_path / "JQanticrossing.in").write_text(settings)
    for p in (["anticrossing"] if program != "anticrossing-model" else []) + [program]:
        subprocess.run([str(PROGRAMS / p)], cwd=tmp_path, capture_output=True, check=True)


def test_fit_model_gives_the_coupling_of_a_known_model():
    # Curved bare states crossing at h = 3.2, in steps of 0.05: h is taken as given.
    h = np.arange(-2.0, 8.0, 0.05)
    bare1 = lambda x: 1.0 + 0.35 * (x - 3.2) + 2e-3 * (x - 3.2) ** 2
    bare2 = lambda x: 1.0 - 0.12 * (x - 3.2) - 1e-3 * (x - 3.2) ** 2
    e1, e2 = two_level(h, 0.085, bare1, bare2)
    fit = anticrossing.fit_model(h, e1, e2)
    assert fit.g == pytest.approx(0.085, rel=1e-9)
    assert fit.crosses and fit.h_cross == pytest.approx(3.2, abs=1e-9)
    # State 1 is the upper bare state at the first sample: bare2 there.
    np.testing.assert_allclose(fit.state1.bare, bare2(h), atol=1e-9)
    np.testing.assert_allclose(fit.state2.bare, bare1(h), atol=1e-9)
    assert fit.state1.curvature_at_crossing == pytest.approx(-2e-3, rel=1e-6)
    assert fit.state2.curvature_at_crossing == pytest.approx(4e-3, rel=1e-6)
    np.testing.assert_allclose(fit.state1.eigenvalue, e1, atol=1e-9)
    assert fit.warnings == []


def test_fit_model_gives_the_numbers_of_the_program(tmp_path):
    run_in(tmp_path, "anticrossing-model", "Nh = 101\n")
    one = np.loadtxt(EXAMPLE / "eigenvalue1.dat")
    two = np.loadtxt(EXAMPLE / "eigenvalue2.dat")
    fit = anticrossing.fit_model(one[:, 0], one[:, 1], two[:, 1])
    for state, name in ((fit.state1, "eigenvalue1-model.dat"), (fit.state2, "eigenvalue2-model.dat")):
        written = np.loadtxt(tmp_path / name)
        for column, values in enumerate((fit.h, state.eigenvalue, state.bare, state.slope,
                                         state.curvature, state.curvature_sigma)):
            assert np.array_equal(written[:, column], values), (name, column)
    assert fit.g == pytest.approx(0.2, rel=1e-9)


def test_concavity_gives_the_numbers_of_the_program(tmp_path):
    run_in(tmp_path, "anticrossing-concavity", "Nh = 101\ng = 0.2\n")
    one = np.loadtxt(EXAMPLE / "eigenvalue1.dat")
    two = np.loadtxt(EXAMPLE / "eigenvalue2.dat")
    run = anticrossing.analyse(one[:, 0], one[:, 1], two[:, 1], g=0.2)
    result = anticrossing.concavity(run.window_h, run.bare1, run.bare2)
    assert result.reading == "swapped"
    assert result.crossing_h == pytest.approx(-0.5, abs=1e-9)
    for state, name in ((result.state1, "eigenvalue1-concavity.dat"),
                        (result.state2, "eigenvalue2-concavity.dat")):
        written = np.loadtxt(tmp_path / name)
        for column, values in enumerate((state.h, state.fitted, state.slope, state.concavity,
                                         state.sigma)):
            assert np.array_equal(written[:, column], values), (name, column)
        assert state.verdict.startswith("not significant")


@pytest.mark.parametrize("cross, reading", [("auto", "swapped"), ("yes", "swapped"),
                                            ("no", "as they stand")])
def test_concavity_takes_the_choice(cross, reading):
    one = np.loadtxt(EXAMPLE / "eigenvalue1.dat")
    two = np.loadtxt(EXAMPLE / "eigenvalue2.dat")
    run = anticrossing.analyse(one[:, 0], one[:, 1], two[:, 1], g=0.2)
    assert anticrossing.concavity(run.window_h, run.bare1, run.bare2, cross=cross).reading == reading


@pytest.mark.parametrize("call, message", [
    (lambda: anticrossing.fit_model([1, 2, 3], [2, 3, 4], [0, 0, 0]),
     "eigenvalue1.dat and eigenvalue2.dat hold 3 samples, too few for PolynomialDegreeModel = 2"),
    (lambda: anticrossing.fit_model(np.arange(10.0), np.arange(10.0), np.zeros(10), degree=0),
     "PolynomialDegreeModel = 0 is out of range"),
    (lambda: anticrossing.concavity([1, 2, 3], [1, 2, 3], [0, 0, 0], cross="maybe"),
     'cross must be "auto", "yes" or "no", not "maybe"'),
    (lambda: anticrossing.concavity([1, 2, 3], [1, 2, 3], [0, 0, 0]),
     "eigenvalue1-bare.dat holds 3 samples, too few for PolynomialDegreeConcavity = 4"),
])
def test_errors_carry_the_message_of_the_program(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value).startswith(message), str(raised.value)


def test_fits_from_several_threads_agree():
    h = np.arange(-50.0, 51.0)
    results = {}

    def fit(g0):
        e1, e2 = two_level(h, g0, lambda x: 1 + 0.01 * x, lambda x: 1 - 0.01 * x)
        results[g0] = anticrossing.fit_model(h, e1, e2).g

    threads = [threading.Thread(target=fit, args=(g0,)) for g0 in (0.05, 0.1, 0.2, 0.4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for g0, g in results.items():
        assert g == pytest.approx(g0, rel=1e-9)
