// The fixed message format between the host and its privileged PAM
// helpers, over SOCK_SEQPACKET socketpairs: one request record, one reply
// record, both of fixed size. The helper trusts nothing in a request: it
// checks the operation, every length and the name before it uses a text,
// and acts only on accounts inside its uid range.
#pragma once

#include <cstdint>

enum pam_operation : uint8_t {
  // 1 was a look-up; the back end answers look-ups itself now, so that no
  // answer tells which accounts exist.
  pam_op_check = 2,   // pam_authenticate(text 1) and pam_acct_mgmt
  pam_op_change = 3,  // as check, then pam_chauthtok to text 2 with the account's real uid
  pam_op_set = 4,     // pam_chauthtok to text 1, as root does; only for a monitor started for passwd
  pam_op_ping = 5,    // answer pam_result_ok
};

// A helper answers a refused request, an unknown account, an account
// outside the uid range and a wrong password all alike: pam_result_refused,
// no sooner than its fixed failure delay after the request arrived.
enum pam_result : int32_t {
  pam_result_refused = 0,
  pam_result_ok = 1,
  pam_result_failed = 3,  // PAM could not be asked
};

inline constexpr uint16_t pam_text_max = 1024;  // bytes, terminating NUL included
inline constexpr uint16_t pam_note_max = 512;   // bytes, terminating NUL included

struct pam_request {
  uint8_t operation;
  uint8_t reserved[3];
  uint32_t client_address;  // the session's IPv4 address, network byte order; 0 unknown
  uint16_t lengths[3];      // of name, text 1, text 2, NUL not counted
  char name[256];
  char text1[pam_text_max];
  char text2[pam_text_max];
};

struct pam_reply {
  int32_t result;
  // What PAM said in its error and information messages during the
  // request, joined by " / ": printable ASCII only, never a password of the
  // request; empty when PAM said nothing.
  uint16_t note_length;
  char note[pam_note_max];
};

// The monitor answers each spawn request byte with one reply carrying the
// new helper's channel as SCM_RIGHTS and its process id as data; any other
// byte, and a spawn beyond the bound of live helpers, gets a reply with
// pid 0 and no channel.
inline constexpr char pam_spawn_request = 'S';
struct pam_spawn_reply {
  int32_t pid;  // 0 when no helper was started
};
