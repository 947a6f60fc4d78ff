// A real browser for the pages a person reads: headless Chromium driven
// through its DevTools protocol on a pipe (--remote-debugging-pipe: JSON
// messages ended by a NUL byte on descriptors 3 and 4), with a fresh
// profile of its own. One page (a target) at a time.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/process.h"

namespace e2e {

class Browser {
 public:
  Browser() = default;
  ~Browser();  // ends the browser
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Starts Chromium with its profile in profile_dir and opens a blank page.
  ::testing::AssertionResult Start(const std::string& profile_dir);

  // Sends a command to the page and waits for its answer: the result, or a
  // failure recorded and a null when it fails or takes longer than timeout.
  nlohmann::json Command(const std::string& method, const nlohmann::json& params = {},
                         Millis timeout = Millis(30000));
  // Loads url and waits until its document is complete.
  ::testing::AssertionResult Open(const std::string& url);
  // The value of a script run in the page (a promise is awaited); null with
  // a failure recorded when it throws.
  nlohmann::json Evaluate(const std::string& script, Millis timeout = Millis(30000));
  // The page shown at width x height CSS pixels, as on a phone when mobile.
  void SetViewport(int width, int height, bool mobile);
  // The page as a PNG into path.
  void Screenshot(const std::string& path);

 private:
  bool Send(const nlohmann::json& message);
  nlohmann::json Await(int id, Millis timeout);

  Child child_;
  int to_ = -1;    // its descriptor 3
  int from_ = -1;  // its descriptor 4
  std::string pending_;
  int next_id_ = 1;
  std::string session_;
};

}  // namespace e2e
