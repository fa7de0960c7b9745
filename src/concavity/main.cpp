// The entry point of `anticrossing-concavity`: the concavity of the bare eigenvalue curves of
// an anticrossing run, in the current directory. Command-line arguments are ignored.

#include <exception>
#include <iostream>
#include <new>

#include "concavity/concavity_run.h"
#include "report/run_error.h"

int main() {
  try {
    run_concavity();
  } catch (const run_error& e) {
    std::cout.flush();
    std::cerr << "anticrossing-concavity: " << e.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "anticrossing-concavity: not enough memory for the concavity fit\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "anticrossing-concavity: internal error: " << e.what() << '\n';
    return 2;
  }
  std::cout.flush();
  return 0;
}
