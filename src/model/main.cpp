// The entry point of `anticrossing-model`: the two-level model fitted to the eigenvalue curves
// of the current directory.

#include "model/model_run.h"
#include "report/entry_point.h"

namespace {

// The help text repeats what run_model does, so a change to the files, the settings or the column
// order of model_file_text has to be made here too. The adjacent literals join into one string, so
// each line carries its own newline.
constexpr program_description model{
    "anticrossing-model",
    "Fits the two-level model E1,2 = (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g^2) to the\n"
    "eigenvalue curves of the current directory: g with its uncertainty, the crossing of the\n"
    "bare states with the bare slopes and curvatures there, and how far the run's own g lies\n"
    "from it. Reads JQanticrossing.in (Nh, PolynomialDegreeModel) and eigenvalue1.dat,\n"
    "eigenvalue2.dat (h taken as written); writes eigenvalue1-model.dat and\n"
    "eigenvalue2-model.dat (h, model eigenvalue, bare state, slope, curvature, its uncertainty).\n"
    "Exit status: 0 done; 2 an error, named in one line on standard error. The README of the\n"
    "anticrossing sources describes the model.\n"};

}  // namespace

// run_model is handed over as a function rather than called here, and the value run_entry_point
// returns becomes the exit status.
int main(int argc, char** argv) { return run_entry_point(model, argc, argv, run_model); }
