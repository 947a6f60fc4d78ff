#include "app/fault_page.h"

namespace app {

void FaultPage() {}

}  // namespace app
