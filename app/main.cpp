// tolv: the K5-TR diagnostic tester.
#include <cstdio>
#include <string>

#include "app/connect.h"
#include "app/live_page.h"
#include "app/startup.h"
#include "link/lifecycle.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "ui/screen.h"

int main(int argc, char** argv) {
  platform::InstallSignalHandlers();
  std::string why;
  if (!platform::StartTerminal(&why)) {
    std::fprintf(stderr, "tolv: %s\n", why.c_str());
    return 1;
  }
  platform::InitConsole();
  ui::InitWindowKit();
  comlink::LinkInit();
  app::StartUp(argc, argv);
  app::ConnectEcu();
  app::LivePage();
}
