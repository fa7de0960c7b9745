// The reader of the bare eigenvalue files of the concavity step, on arbitrary file contents: it
// refuses with one line naming the file, or gives samples whose h are all finite.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "concavity/concavity_run.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fuzz-bare-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out("eigenvalue1-bare.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const bare_curve curve = read_bare_curve("eigenvalue1-bare.dat");
    if (curve.h.size() != curve.value.size()) fail("h and values of different lengths");
    for (double h : curve.h) {
      if (!std::isfinite(h)) fail("a sample with an h that is not finite was accepted");
    }
  } catch (const run_error& e) {
    check_message(e);
    if (std::string(e.what()).rfind("eigenvalue1-bare.dat", 0) != 0) {
      fail("a message that does not name the file");
    }
  }
  return 0;
}
