// title_encoder <source.txt> <output.cpp>: codes the title picture.
#include <fstream>
#include <iostream>
#include <sstream>

#include "title_source.h"

int main(int argc, char** argv) {
  // Wrong arguments exit with 2, so a build script can tell them from a failed run, which exits
  // with 1.
  if (argc != 3) {
    std::cerr << "usage: title_encoder <title_image.txt> <title_image.cpp>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    std::ostringstream text;
    text << in.rdbuf();
    // Parsing and encoding finish before the output is opened, so a bad source leaves the old
    // output file as it was.
    const auto coded = ondrix::tools::encode_title(ondrix::tools::parse_title_source(text.str()));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << ondrix::tools::title_image_cpp(coded);
    // Closing flushes the buffer, so the check below also sees late write errors.
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    std::cout << coded.size() << " bytes\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "title_encoder: " << e.what() << '\n';
    return 1;
  }
}
