// ondrix IN | OUT | BOTH | SET: the echomail processor.
#include <iostream>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/descriptor_room.h"

int main(int argc, char** argv) {
  ondrix::platform::reserve_descriptor_room();  // before any thread starts
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ondrix::app::run_program(args, std::cout, std::cerr);
}
