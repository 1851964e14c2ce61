// The scripted sockets library: a test stand-in with the ordinals of
// WSOCK32.DLL whose calls answer what a test has scripted, so that retry,
// time-out and error paths run exactly, without real network faults. No
// real socket is ever made. It is built as bin/testlibs/WSCRIPT32.DLL.
//
// Using it from a test:
//   HMODULE lib = LoadLibraryA(path);   // the test's own reference keeps
//                                       // the script alive while the
//                                       // network library loads/unloads it
//   auto push = (script_push_fn)GetProcAddress(lib, "script_push");
//   push(16, SOCKET_ERROR, 10035, nullptr, 0);   // recv fails: would block
//   push(16, 4, 0, "abcd", 4);                   // then delivers 4 bytes
//   winsock_set_library_path(path); winsock_setup(); winsock_acquire(); ...
//
// Every entry keeps a queue of steps, consumed one per call in order. A
// step is (result, error, data): the call answers result; when result is
// the entry's failure value (SOCKET_ERROR, INVALID_SOCKET, null) the
// thread's last error becomes error. data feeds the calls that deliver
// something:
//   recv (16)          result n > 0: min(n, asked, data length) bytes of
//                      data are delivered; 0: the peer closed.
//   send (19)          result n >= 0: min(n, length) bytes are taken (and
//                      recorded, see script_sent).
//   select (18)        result > 0: the given sets stay as they are (ready);
//                      0: the sets are emptied after waiting the call's
//                      time-out (at most 1 s), as a real select would.
//   gethostbyname (52) result 1: found, data = 4 address bytes (network
//                      order); 0: not found (null).
//   gethostname (57)   result 0: data is the name.
//   getpeername (5)    result 0: data = 4 address bytes, then 2 port bytes
//                      (both network order).
//   WSAStartup (115)   result 0: started; other: that error result.
// With an empty queue an entry does what a quiet, healthy library does:
//   socket: a new handle (1000, 1001, ...); connect: SOCKET_ERROR 10035
//   (pending); select: waits its time-out, then 0; recv: SOCKET_ERROR
//   10035; send: takes everything; closesocket, shutdown, ioctlsocket,
//   setsockopt, bind, listen, WSACancelBlockingCall: 0; accept:
//   INVALID_SOCKET 10035; gethostbyname: null 11001; gethostname:
//   "scripted-host"; getpeername: SOCKET_ERROR 10057; WSAStartup: 0 with
//   the description "Scripted sockets"; WSACleanup: 0 while started, else
//   SOCKET_ERROR 10093; recvfrom, sendto, WSAAsyncSelect: SOCKET_ERROR
//   10045; WSAAsyncGetHostByName: null 10045.
// htonl, htons, inet_addr, inet_ntoa and WSAGetLastError compute their
// answers and take no steps (inet_addr gives INADDR_NONE for any text that
// is not four decimal parts of 0..255).
//
// Every call, scripted or not, is recorded (script_call_at).
#pragma once

#include <cstdint>

struct script_call_record {
  int ordinal;
  int result;        // the answer (pointers: 1 for non-null, 0 for null)
  int error;         // the last error set by this call, 0 when none
  int detail;        // select: its time-out in ms (-1: none); recv/send: the
                     // length asked; shutdown: how; ioctlsocket: the value
  int sets;          // select: 1 read, 2 write, 4 exception set given
  uint32_t tick;     // GetTickCount at the call
};

// Names under which the library exports the scripting interface.
#define SCRIPT_RESET_NAME "script_reset"
#define SCRIPT_PUSH_NAME "script_push"
#define SCRIPT_PENDING_NAME "script_pending"
#define SCRIPT_CALL_COUNT_NAME "script_call_count"
#define SCRIPT_CALL_AT_NAME "script_call_at"
#define SCRIPT_SENT_NAME "script_sent"
#define SCRIPT_STARTUPS_NAME "script_startups"

// Forgets every step, record, sent byte and start-up and the calling
// thread's last error; handles restart at 1000.
typedef void (*script_reset_fn)(void);
// Appends a step for the entry of that ordinal (data is copied). 1, or 0
// for an ordinal the library does not have.
typedef int (*script_push_fn)(int ordinal, int result, int error, const void *data, int length);
// Steps still queued for the ordinal (0: for all entries).
typedef int (*script_pending_fn)(int ordinal);
// Calls made of the ordinal so far (0: of all entries).
typedef int (*script_call_count_fn)(int ordinal);
// The index-th recorded call (from 0) into *record; 1, or 0 past the end.
typedef int (*script_call_at_fn)(int index, script_call_record *record);
// Copies up to size bytes of everything send took into buffer; answers the
// total taken.
typedef int (*script_sent_fn)(char *buffer, int size);
// Successful WSAStartup calls not yet ended by WSACleanup.
typedef int (*script_startups_fn)(void);
