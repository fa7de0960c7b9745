"""The analysis of an anticrossing from Python: a sweep held in numpy arrays, analysed as the
anticrossing programs analyse it, and drawn with matplotlib.

    python3 anticrossing_example.py [figure.png]

The sweep: two curved bare states that cross at h = 3.2, coupled by g0 = 0.085, sampled in
steps of 0.05 with noise of 1e-4 (a fixed seed). The module needs only numpy; the figure needs
matplotlib (Debian: apt-get install python3-matplotlib).
"""

import sys

import numpy as np

import anticrossing

G0 = 0.085


def sweep():
    h = np.arange(-2.0, 8.0, 0.05)
    bare1 = 1.0 + 0.35 * (h - 3.2) + 2e-3 * (h - 3.2) ** 2
    bare2 = 1.0 - 0.12 * (h - 3.2) - 1e-3 * (h - 3.2) ** 2
    half_gap = np.sqrt(((bare1 - bare2) / 2) ** 2 + G0 ** 2)
    noise = np.random.default_rng(7).normal(0.0, 1e-4, size=(2, h.size))
    return h, (bare1 + bare2) / 2 + half_gap + noise[0], (bare1 + bare2) / 2 - half_gap + noise[1]


def main():
    h, e1, e2 = sweep()

    # What a run of anticrossing computes. The run rounds h to whole numbers, so h is given in
    # steps of 1 here (20 steps per unit of the sweep).
    run = anticrossing.analyse(h * 20, e1, e2)
    print(run)
    print("  the run's g:", run.g, "(searched; true g0 = %g)" % G0)

    # The two-level model, with h as measured.
    model = anticrossing.fit_model(h, e1, e2)
    print(model)
    print("  bare curvatures at the crossing: %.4g +/- %.2g and %.4g +/- %.2g (true -2e-3, 4e-3)"
          % (model.state1.curvature_at_crossing, model.state1.curvature_at_crossing_sigma,
             model.state2.curvature_at_crossing, model.state2.curvature_at_crossing_sigma))

    # The concavity step on the run's bare eigenvalues with the model's g.
    bare = anticrossing.analyse(h * 20, e1, e2, g=model.g)
    concavity = anticrossing.concavity(bare.window_h / 20, bare.bare1, bare.bare2)
    print(concavity)

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no figure (Debian: apt-get install "
              "python3-matplotlib; elsewhere: pip install matplotlib)")
        return
    figure, (upper, lower) = plt.subplots(2, 1, figsize=(8, 7), sharex=True)
    upper.plot(h, e1, ".", ms=3, label="E1 (measured)")
    upper.plot(h, e2, ".", ms=3, label="E2 (measured)")
    upper.plot(h, model.state1.eigenvalue, "k-", lw=1, label="two-level model")
    upper.plot(h, model.state2.eigenvalue, "k-", lw=1)
    upper.set_ylabel("eigenvalue")
    upper.set_title("g = %.5f +/- %.1g (model), %.4f (the run's search)"
                    % (model.g, model.g_sigma, run.g))
    upper.legend()
    lower.plot(h, model.state1.bare, label="bare state 1 (model)")
    lower.plot(h, model.state2.bare, label="bare state 2 (model)")
    lower.axvline(model.h_cross, color="grey", ls=":", label="crossing h = %.3f" % model.h_cross)
    lower.set_xlabel("h")
    lower.set_ylabel("bare eigenvalue")
    lower.legend()
    name = sys.argv[1] if len(sys.argv) > 1 else "anticrossing_example.png"
    figure.savefig(name, dpi=100)
    print("figure written to", name)


if __name__ == "__main__":
    main()
