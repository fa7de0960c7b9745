#include "report/entry_point.h"

#include <exception>
#include <iostream>
#include <new>

#include "report/run_error.h"
#include "report/warnings.h"

int run_entry_point(const char* program, void (*body)()) {
  set_program_name(program);
  int status = 0;
  try {
    body();
  } catch (const missing_settings_file&) {
    status = 1;
  } catch (const run_error& e) {
    std::cout.flush();
    std::cerr << program << ": " << e.what() << '\n';
    status = 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << program << ": not enough memory\n";
    status = 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << program << ": internal error: " << e.what() << '\n';
    status = 2;
  }
  std::cout.flush();
  return status;
}
