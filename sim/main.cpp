// ecu-sim: the simulated K5-TR engine control unit on a pseudo-terminal.
#include <string>
#include <vector>

#include "sim/program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sim::RunSimulator(args);
}
