// A server program run as a child of the benchmark, and its memory use.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] with argv, standard output and error appended to log_path.
// Answers the child's pid, or -1.
int start_server(const std::vector<std::string> &argv, const std::string &log_path);

// Waits until 127.0.0.1:port accepts a connection or the child ends; true
// when it accepts within wait_ms.
bool wait_until_listening(int pid, int port, int wait_ms);

// SIGTERM, then SIGKILL after a second; reaps the child.
void stop_server(int pid);

// Resident memory now and its peak since the last reset, in KiB (-1 when
// unknown), of the server and its child processes together (the host's
// hashing process); reset_peak_memory starts a new peak.
long resident_kib(int pid);
long peak_resident_kib(int pid);
long own_peak_resident_kib(int pid);  // the server's alone
void reset_peak_memory(int pid);

// Processor time (user and system) used so far, in seconds, by the server
// alone and by its child processes together (the host's hashing process).
struct processor_seconds {
  double own = 0;
  double children = 0;
};
processor_seconds server_processor_seconds(int pid);

// Writes text as the whole of the file at path; whether it all went.
bool write_text(const std::string &path, const std::string &text);
