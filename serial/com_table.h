// How the COM table came to each port's path: a variable, its default, or
// for COM1 without TOLV_COM1 the one USB serial converter present.
#pragma once

#include <string>
#include <vector>

#include "serial/adapters.h"

namespace serial {

enum class PortReason {
  kVariable,       // TOLV_COMn names the path
  kEmptyVariable,  // TOLV_COMn is set but empty: no path at all
  kDefault,        // /dev/ttyS0 or /dev/ttyS1 (under the system root)
  kOnlyAdapter,    // COM1: the only USB serial converter present, by its by-id path
};

struct PortChoice {
  std::string path;
  PortReason reason = PortReason::kDefault;
  std::string variable;                          // TOLV_COM1 or TOLV_COM2
  std::vector<SerialAdapter> adapters;           // the USB ttys present when the choice was made
  std::vector<ConverterWithoutTty> without_tty;  // and the USB serial converters without one
};

// The choice for port 1 or 2, made at the first call and kept while the
// port's variable stays as it was: an adapter plugged in or pulled out later
// does not move the port. For another port the path is empty.
const PortChoice& ComPortChoice(int port);

}  // namespace serial
