/*
 * Hands the command-line words to run_kelvor and turns its result into the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "kelvor/kelvor_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = ondrix::stamper::run_kelvor(parameters, ".", std::cout, std::cerr);
  // Buffered output may fail only at this point, so the stream is tested afterwards.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "kelvor: cannot write to standard output\n";
    return code == 0 ? ondrix::stamper::kExitFileFailed : code;
  }
  return code;
}
