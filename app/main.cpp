// tolv: the K5-TR diagnostic tester.
#include <cstdio>
#include <string>

#include "app/connect.h"
#include "app/live_page.h"
#include "app/records.h"
#include "app/startup.h"
#include "link/lifecycle.h"
#include "link/link.h"
#include "recordings/session.h"
#include "recordings/share_stream.h"
#include "runtime/exit.h"
#include "term/console.h"
#include "term/terminal.h"
#include "ui/screen.h"

int main(int argc, char** argv) {
  runtime::InstallSignalHandlers();
  std::string why;
  // The recordings first, all or nothing: a file that cannot be created ends
  // the program before the port is opened or anything is drawn. The stream's
  // socket comes before them, so that a path refused for it leaves every file
  // as it was.
  if (!recordings::StartShare(&why) || !recordings::StartRecordings(&why) ||
      !tolv::term::StartTerminal(&why)) {
    std::fprintf(stderr, "tolv: %s\n", why.c_str());
    runtime::Halt(1);
  }
  tolv::term::InitConsole();
  ui::InitWindowKit();
  // The link's state, handed to every request; the exit chain says goodbye
  // through it, so it lives until the program ends.
  tolv::link::Link link;
  tolv::link::LinkInit(link);
  // The ECU's records, which the pages show and the requests fill.
  app::EcuRecords records;
  app::StartUp(link, argc, argv);
  if (!runtime::EndRequested()) app::ConnectEcu(link, records);
  if (!runtime::EndRequested()) app::LivePage(link, records);
  // The one end path: the exit chain once, with the status asked for.
  runtime::EndProgram();
}
