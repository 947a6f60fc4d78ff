// The session as a stream, TOLV_SHARE=PATH: JSON lines for any program on
// the socket (recordings/share.h), one object a line, UTF-8, each with a
// "class":
//   hello   on joining: the stream's schema, the tester, the device, the ECU
//           (null until it has answered), the page shown and the columns of
//           the values with their labels, units and decimals; again to every
//           reader when the ECU or the device it names changes;
//   values  every log answer the live page shows: the CSV row's values,
//           moment and mark, the numbers as JSON numbers (live_csv.h);
//   blank   the live page blanked its values (no answer for a second);
//   faults  every fault list built: each stored fault's bit, code and name;
//   watch   a watch of one fault ended, and whether it stayed cleared;
//   clear   a clear of all faults, and which of the faults stored before it
//           the next reading found cleared;
//   mark    a mark, its number and key;
//   page    the page shown: connecting, live, faults, watch, rack;
//   line    once a second while the line is used: the link's counts;
//   end     the tester ends, with its exit status;
//   error   to a reader one more than the limit, before it is closed.
// A reader that joins gets hello, then the values if the live page shows
// them (it showed them within the last second), and the last fault list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recordings/live_csv.h"

namespace recordings {

inline constexpr int kShareSchema = 1;

// Opens the socket TOLV_SHARE names (mode 0600, or 0660 for the group that
// TOLV_SHARE_GROUP names) and arranges for the end line on every way out.
// True when TOLV_SHARE is unset or empty, or the socket is listened on.
// False with one line in why when the path cannot be had: it is there and
// is not a socket, or another program listens on it, or it cannot be made.
bool StartShare(std::string* why);

enum class SharedPage { kConnecting, kLive, kFaults, kWatch, kRack };

// The COM port the hellos name (1 until told): the start-up tells it once
// the port is chosen.
void SharePort(int port);
// The ECU the hellos name: the connection tells it once it has answered.
void ShareEcu(const app::EcuIdentRecord& ident);

// What the pages do, as they do it; each goes out to the readers at once,
// after the values taken before it.
void SharePage(SharedPage page);
void ShareBlank();
void ShareFaultList(const std::vector<uint16_t>& faults);
void ShareWatch(uint16_t fault, bool stayed_cleared);
void ShareClearAll();
void ShareMark(int number, const std::string& key);

// The lines as they go out, for the moment given (elapsed: seconds as the
// CSV writes them; wall: its wall time).
std::string ValuesLine(const LiveRow& row);
std::string HelloLine(SharedPage page, const std::string& elapsed, const std::string& wall);
std::string FaultsLine(const std::vector<uint16_t>& faults, const std::string& elapsed,
                       const std::string& wall);
std::string WatchLine(uint16_t fault, bool stayed_cleared, const std::string& elapsed,
                      const std::string& wall);
// The faults stored before the clear, each cleared or not by the reading after it.
std::string ClearLine(const std::vector<uint16_t>& before, const std::vector<uint16_t>* after,
                      const std::string& elapsed, const std::string& wall);
std::string EndLine(int status, const std::string& elapsed, const std::string& wall);

}  // namespace recordings
