// The script and the call record of the scripted sockets library, shared
// by its entries; every routine here is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "scripted_sockets.h"

struct script_step {
  int result = 0;
  int error = 0;
  std::string data;
};

// Takes the next step queued for the ordinal; false when none is queued.
bool script_take(int ordinal, script_step *step);
// Records one call.
void script_record(const script_call_record &record);
// Appends bytes taken by send.
void script_add_sent(const char *data, int length);
// Start-up count kept for WSAStartup/WSACleanup.
void script_startup_begin();
// Ends one start-up; false when none was running.
bool script_startup_end();
// The next handle for socket.
uint32_t script_next_handle();

// The calling thread's last error (WSAGetLastError).
int script_last_error();
void script_set_last_error(int code);

extern "C" {
void script_reset(void);
int script_push(int ordinal, int result, int error, const void *data, int length);
int script_pending(int ordinal);
int script_call_count(int ordinal);
int script_call_at(int index, script_call_record *record);
int script_sent(char *buffer, int size);
int script_startups(void);
}
