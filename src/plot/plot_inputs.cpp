#include "plot/plot_inputs.h"

#include <memory>

#include "concavity/concavity_run.h"
#include "curves/paired_curves.h"
#include "model/model_run.h"
#include "files/directory_lock.h"
#include "files/input_file.h"
#include "files/run_files.h"
#include "report/run_error.h"
#include "text_input/free_format_reader.h"

namespace {

std::unique_ptr<input_file> open_result_file(const std::string& filename) {
  std::unique_ptr<input_file> file = open_input_file(filename, when_missing::give_nothing);
  if (!file) throw run_error(filename + " not found: run anticrossing first");
  return file;
}

}  // namespace

void require_input_file(const std::string& name) {
  if (!input_exists(name)) throw run_error(name + " not found: run anticrossing first");
}

sampled_curve read_sampled_curve(const std::string& filename) {
  const std::unique_ptr<input_file> file = open_result_file(filename);
  free_format_reader reader(*file, filename, {"control parameter", "bare eigenvalue"});
  sampled_curve curve;
  double x = 0.0;
  double y = 0.0;
  while (reader.read_pair(x, y, "sample " + std::to_string(curve.h.size() + 1))) {
    curve.h.push_back(x);
    curve.value.push_back(y);
  }
  file->close();
  return curve;
}

concavity_curve read_concavity_curve(const std::string& filename) {
  const std::unique_ptr<input_file> file = open_result_file(filename);
  free_format_reader reader(*file, filename,
                            {"h", "fitted value", "slope", "concavity", "sigma"});
  reader.require_one_record_per_line("h, fitted value, slope, concavity, sigma");
  concavity_curve curve;
  double numbers[5];
  while (reader.read_record(numbers, "sample " + std::to_string(curve.h.size() + 1))) {
    curve.h.push_back(numbers[0]);
    curve.fitted.push_back(numbers[1]);
    curve.slope.push_back(numbers[2]);
    curve.concavity.push_back(numbers[3]);
    curve.sigma.push_back(numbers[4]);
  }
  file->close();
  return curve;
}

plot_inputs read_plot_inputs() {
  // Every reader below would create a missing file or fail obscurely: check first. The
  // settings and the eigenvalue files are the user's own inputs, which no program writes.
  for (const char* name : {run_files::settings, run_files::eigenvalue1, run_files::eigenvalue2}) {
    if (!input_exists(name)) {
      throw run_error(std::string(name) +
                      " not found: it is one of your own input files, which anticrossing reads "
                      "and no program writes; run anticrossing-plot in the directory of your "
                      "data and of the run");
    }
  }
  for (const char* name : {run_files::bare1, run_files::bare2}) require_input_file(name);

  const run_settings settings = read_settings_quietly();
  const eigenvalue_samples samples =
      read_eigenvalue_samples(settings.npoints, control_parameter::rounded);

  plot_inputs in;
  in.run = analyse_run(settings, samples);

  // The result files come in pairs: read them under one lock, so that a program writing them
  // meanwhile cannot hand over one old and one new file.
  const directory_lock reading(directory_lock::kind::shared);
  in.bare1 = read_sampled_curve(run_files::bare1);
  in.bare2 = read_sampled_curve(run_files::bare2);
  require_same_h(run_files::bare1, in.bare1.h, run_files::bare2, in.bare2.h, "anticrossing");
  // The bare states as the concavity step reads them; the figure shows the files as they stand
  // when they cannot be followed (too few samples for the degree, say).
  const bare_states_cross choice = read_bare_states_cross(settings.bare_states_cross);
  try {
    in.states = follow_bare_states({run_files::bare1, in.bare1.h, in.bare1.value},
                                   {run_files::bare2, in.bare2.h, in.bare2.value},
                                   settings.degree_concavity, choice);
  } catch (const run_error& e) {
    in.states_note = e.what();
  }
  if (input_exists(run_files::concavity1)) {
    in.concavity1 = read_concavity_curve(run_files::concavity1);
  }
  if (input_exists(run_files::concavity2)) {
    in.concavity2 = read_concavity_curve(run_files::concavity2);
  }
  if (input_exists(run_files::model1) || input_exists(run_files::model2)) {
    try {
      const int degree = read_model_degree(settings.degree_model);
      const eigenvalue_samples written =
          read_eigenvalue_samples(settings.npoints, control_parameter::as_written);
      in.model = fit_two_level_model(written.h, written.eigv1, written.eigv2, degree);
    } catch (const run_error& e) {
      in.model_note = e.what();
    }
  }
  if (in.concavity1 && in.concavity2) {
    require_same_h(run_files::concavity1, in.concavity1->h, run_files::concavity2,
                   in.concavity2->h, "anticrossing-concavity");
  }
  return in;
}
