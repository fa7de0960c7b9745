#include "plot/plot_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "plot/plot_figure.h"
#include "plot/plot_inputs.h"
#include "report/free_format.h"
#include "report/run_error.h"

void write_file_replacing(const std::string& filename, const std::string& contents) {
  const std::string temporary = "." + filename + "." + std::to_string(::getpid()) + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    throw run_error(filename + ": cannot be written: " + std::strerror(errno));
  }
  const bool written = std::fwrite(contents.data(), 1, contents.size(), out) == contents.size();
  const int write_error = errno;
  const bool closed = std::fclose(out) == 0;
  const int close_error = errno;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    throw run_error(filename + ": cannot be written: " +
                    std::strerror(!written ? write_error : close_error));
  }
  std::error_code ec;
  std::filesystem::rename(temporary, filename, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw run_error(filename + ": cannot be written: " + ec.message());
  }
}

void run_plot() {
  const plot_inputs in = read_plot_inputs();
  write_file_replacing(plot_file, render_plot(in));
  write_free_line(std::cout, {"Plot written to anticrossing.svg"});
}
