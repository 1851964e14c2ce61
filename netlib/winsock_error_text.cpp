// Texts of the sockets error codes 10035..10071 for transcript lines; some
// rows carry a description, others only the symbolic name.
#include <array>

#include "netlib/winsock_binding.h"

namespace {

// Both bounds are inclusive and serve twice: they size the table below and limit the lookup, so
// moving either one means adding or removing rows to match.
constexpr int32_t first_described_code = WSAEWOULDBLOCK;
constexpr int32_t last_described_code = WSAEREMOTE;

// The size works out as 10071 - 10035 + 1 = 37 rows. A row is found by position alone, so the rows
// must stay in code order without gaps; the numbers beside them are not checked. An extra row
// fails to compile, but a missing one compiles: later texts shift down by one code and the last
// element becomes a null pointer, breaking the promise of a non-null result.
constexpr std::array<const char *, last_described_code - first_described_code + 1> error_texts = {
    "operation would block",                            // 10035
    "operation already in progress",                    // 10036
    "EALREADY",                                         // 10037
    "invalid socket descriptor",                        // 10038
    "EDESTADDRREQ",                                     // 10039
    "EMSGSIZE",                                         // 10040
    "EPROTOTYPE",                                       // 10041
    "ENOPROTOOPT",                                      // 10042
    "no support for that protocol",                     // 10043
    "no support for that type of socket",               // 10044
    "operation not supported",                          // 10045
    "EPFNOSUPPORT",                                     // 10046
    "EAFNOSUPPORT",                                     // 10047
    "address is already in use",                        // 10048
    "address is not available",                         // 10049
    "network inaccessible, or internal Winsock error",  // 10050
    "network unreachable, or no route to host",         // 10051
    "ENETRESET",                                        // 10052
    "ECONNABORTED",                                     // 10053
    "connection aborted by remote host",                // 10054
    "insufficient internal Winsock buffers available",  // 10055
    "EISCONN",                                          // 10056
    "not connected",                                    // 10057
    "socket has been shut down",                        // 10058
    "ETOOMANYREFS",                                     // 10059
    "operation timed out",                              // 10060
    "connection refused by remote host",                // 10061
    "ELOOP",                                            // 10062
    "ENAMETOOLONG",                                     // 10063
    "EHOSTDOWN",                                        // 10064
    "EHOSTUNREACH",                                     // 10065
    "ENOTEMPTY",                                        // 10066
    "EPROCLIM",                                         // 10067
    "EUSERS",                                           // 10068
    "EDQUOT",                                           // 10069
    "ESTALE",                                           // 10070
    "EREMOTE",                                          // 10071
};

}  // namespace

// Reads only constant data and takes no lock, so it works whether or not the sockets library is
// loaded.
const char *winsock_error_text(int32_t code) {
  // Must come before the subscript, which does no range check of its own. Codes such as 0,
  // negative values and WSANOTINITIALISED (10093), which winsock_last_error answers while unbound,
  // end here.
  if (code < first_described_code || code > last_described_code) return "no error description available";
  // For example, 10061 gives index 26, "connection refused by remote host".
  return error_texts[code - first_described_code];
}
