// The entry point of `anticrossing`: runs the analysis in the current directory.
// Command-line arguments are ignored.

#include <exception>
#include <iostream>
#include <new>

#include "driver/run_driver.h"
#include "report/run_error.h"

int main() {
  try {
    run_driver();
  } catch (const missing_settings_file&) {
    std::cout.flush();
    return 1;
  } catch (const run_error& e) {
    std::cout.flush();
    std::cerr << "anticrossing: " << e.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "anticrossing: not enough memory for the arrays of the run\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "anticrossing: internal error: " << e.what() << '\n';
    return 2;
  }
  std::cout.flush();
  return 0;
}
