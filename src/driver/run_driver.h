#pragma once
// The run: settings, arrays, curves, fits, the coupling search when asked for, bare eigenvalues.

// Runs the whole analysis in the current directory. Failures are thrown (run_error,
// missing_settings_file) for main to report.
void run_driver();
