// Helpers shared by the files of the sockets stand-in. Nothing here names a
// POSIX type except by forward declaration, so each file chooses its own
// system headers.
#pragma once

#include "win32/module_abi.h"
#include "win32/kernel.h"
#include "win32/winsock.h"

struct sockaddr_in;

// ---- Errors -----------------------------------------------------------------
// The Winsock code for a system errno value (0 for 0). The one translation
// of errno in the library.
int wsock_error_from_errno(int error_number);
// The Winsock code for a getaddrinfo result; error_number is errno as it was
// after the call (used for EAI_SYSTEM).
int wsock_error_from_resolver(int resolver_code, int error_number);
// Sets the calling thread's sockets error to code and answers SOCKET_ERROR.
int wsock_fail(int code);
// wsock_fail with the translation of error_number.
int wsock_fail_errno(int error_number);

// ---- Start-up -------------------------------------------------------------------
// 1 while at least one WSAStartup is outstanding in the process; otherwise
// sets WSANOTINITIALISED and answers 0.
int wsock_require_started();

// ---- Socket handles -------------------------------------------------------------
// The descriptor behind s after the start-up check, or -1 with the thread's
// error set: 10093 before start-up, 10038 when s is not an open socket
// (closed, out of range, or a descriptor of some other kind).
int wsock_descriptor(SOCKET s);

// ---- Address records -----------------------------------------------------------
// Reads a 16-byte Winsock IPv4 record into a system one. 0 with the error
// set: 10014 for a null record or a length below 16, 10047 for a family
// other than 2.
int wsock_address_in(const winsock_sockaddr *address, int length, sockaddr_in *out);
// Checks a caller's output record before the system call: 1 when address is
// null (nothing is wanted) or when length points to at least 16; else 0
// with 10014.
int wsock_address_room(const winsock_sockaddr *address, const int *length);
// Writes a system IPv4 address into the caller's record (when address is not
// null) and sets *length to 16. The room must have been checked.
void wsock_address_out(const sockaddr_in &in, winsock_sockaddr *address, int *length);

// ---- The table of sockets ------------------------------------------------------
// Every socket that socket() or accept() handed out, until closesocket.
// Records are keyed by descriptor and checked against the socket's inode,
// so a descriptor closed behind the library's back and reused is never
// mistaken for the socket that was recorded.
void wsock_socket_opened(int fd);
// closesocket's work: forgets fd and closes it. 0, or SOCKET_ERROR with the
// error set (10038 when fd is no longer an open socket).
int wsock_socket_close(int fd);
// Closes every recorded socket that is still open, as Winsock does when the
// last WSACleanup of the process ends the library's use.
void wsock_close_all_sockets();

// Winsock reports a failed non-blocking connect as an exception on the
// socket, and its reason through SO_ERROR, where the system reports it as
// writable and hands the reason out once. The table therefore keeps each
// connect in progress until its outcome is known.
enum class wsock_connect_status { none, pending, connected, failed };

// A connect on fd is in progress.
void wsock_connect_pending(int fd);
// fd has no connect in progress or failed (connected, or a new attempt).
void wsock_connect_forget(int fd);
// The state of fd's last non-blocking connect, settled without waiting:
// none (no attempt remembered), pending, connected (answered once, then
// none), or failed with *wsa_error set to the reason (kept until the
// socket is closed or connects again).
wsock_connect_status wsock_connect_check(int fd, int *wsa_error);

// ---- Connection state that Winsock keeps and the system does not -------------
// The system reports a reset once (then recv reads 0 and send gives EPIPE)
// and lets recv go on after shutdown(SHUT_RD); Winsock reports 10054 to
// every later transfer, and 10058 to recv once the receiving side is shut.
// The marks live in the socket's record until closesocket.

// A transfer on fd saw ECONNRESET.
void wsock_note_reset(int fd);
// 1 when a reset of fd was seen.
int wsock_was_reset(int fd);
// shutdown of fd's receiving side succeeded.
void wsock_note_receive_shut(int fd);
// 1 when fd's receiving side was shut down; takes no lock while no socket
// of the process has it shut.
int wsock_receive_is_shut(int fd);
// Winsock resets a stream connection whose receiving side is shut down
// while data is waiting to be read, or when data arrives later: that data
// can never be delivered. The system neither resets nor refuses such data,
// so this resets fd's connection (the peer sees a reset, fd keeps its
// record and is the caller's to close) when data is waiting; 1 when it
// did. The system refuses to reset a connection that another thread is
// blocked reading; 0 then, and the connection stays as it was.
int wsock_reset_if_unread(int fd);
// A close of fd that lingering holds up: the first call starts the linger
// time of seconds; answers 1 while it lasts, 0 once it is over (or when fd
// has no record).
int wsock_linger_holds_close(int fd, int seconds);
