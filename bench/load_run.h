// Runs scripted sessions from many concurrent clients, bounded in count and
// time, and summarises them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session_client.h"

struct load_result {
  int sessions = 0;  // sessions run, failed ones included
  int failures = 0;
  int offered = 0;  // TLS sessions that offered an earlier session
  int resumed = 0;  // and that the server resumed
  double seconds = 0;  // wall time of the whole run
  double p50_ms = 0;
  double p99_ms = 0;
  std::string first_failure;
  std::vector<double> session_seconds;  // each session's time, for merging runs
  double rate() const { return seconds > 0 ? (sessions - failures) / seconds : 0; }
};

// Adds part (a later run of the same row) to into: sessions, failures and
// seconds summed, the percentiles taken over both runs' sessions.
void load_result_merge(load_result &into, const load_result &part);

// Client c (0 <= c < clients) runs script(c) again and again until count
// sessions have been started in all or max_seconds have passed; after each
// session done(c, ok) is called on the client's thread. With tls every
// session runs inside TLS; with resume as well, each client offers its
// last session for resumption (its first session is a full handshake).
load_result run_load(int port, int clients, int count, double max_seconds,
                     const std::function<std::vector<script_step>(int)> &script,
                     const std::function<void(int, bool)> &done, int step_timeout_ms, bool tls = false,
                     bool resume = false);
