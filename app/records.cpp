// The records the pages share, in one module of their own; records.h says
// who writes each.
#include "app/records.h"

namespace app {

EcuIdentRecord EcuIdent;
EcuStatusRecord EcuStatus;
LogBufferRecord LogBuffer;
uint8_t PageCommand = 0;

}  // namespace app
