// The kernel's count of connections dropped because a listen queue was full
// (TcpExt ListenOverflows of this network namespace); -1 when unknown.
#pragma once

long listen_overflows();
