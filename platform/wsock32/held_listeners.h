// Listening ports that a privileged parent bound for this process.
//
// A program that binds a privileged port and then gives up its privileges
// cannot bind the port again. It can instead bind the port before the drop
// and leave the bound socket to this library, in the manner of socket
// activation: it names the descriptors in the environment variable
//
//   WSOCK32_LISTEN_FDS=3[,4...]
//
// each an IPv4 stream socket, bound and not listening, before the library
// is first used. When a caller later binds a stream socket to exactly the
// address and port of one of them, bind succeeds without privileges: the
// caller's descriptor is made a duplicate of the held socket (keeping the
// caller's socket number and blocking mode), and listen then works on it as
// usual. When the caller closes that socket, the held socket stops listening
// (connects are refused again) but stays bound, so that the next bind and
// listen work once more. Descriptors named in the variable that are not
// such sockets are ignored. The held sockets stay open for the life of the
// process.
#pragma once

#include <sys/types.h>

struct sockaddr_in;

// For a socket fd that is not bound yet: when address is the address of a
// held socket, makes fd a duplicate of it
// and answers 1; answers 0 when no held socket has that address (the caller
// then binds as usual); -1 with errno set when the duplicate failed.
int wsock_held_listener_bind(int fd, const sockaddr_in &address);

// Called before a socket is closed, with its inode: when it is a held
// socket, stops it listening so that it stays bound but refuses connects.
void wsock_held_listener_closing(int fd, ino_t inode);
