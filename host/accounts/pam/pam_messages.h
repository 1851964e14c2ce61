// The fixed message format between the host and its privileged PAM
// helpers, over SOCK_SEQPACKET socketpairs: one request record, one reply
// record, both of fixed size. The helper trusts nothing in a request: it
// checks the operation and every length before it uses a text.
#pragma once

#include <cstdint>

enum pam_operation : uint8_t {
  pam_op_lookup = 1,  // does account name exist (getpwnam)
  pam_op_check = 2,   // pam_authenticate(text 1) and pam_acct_mgmt
  pam_op_change = 3,  // as check, then pam_chauthtok to text 2
  pam_op_set = 4,     // pam_chauthtok to text 1, as root does (no current password)
  pam_op_ping = 5,    // answer pam_result_ok
};

enum pam_result : int32_t {
  pam_result_refused = 0,
  pam_result_ok = 1,
  pam_result_unknown = 2,  // no such account
  pam_result_failed = 3,   // PAM could not be asked
};

inline constexpr uint16_t pam_text_max = 1024;  // bytes, terminating NUL included

struct pam_request {
  uint8_t operation;
  uint8_t reserved[3];
  uint16_t lengths[3];  // of name, text 1, text 2, NUL not counted
  char name[256];
  char text1[pam_text_max];
  char text2[pam_text_max];
};

struct pam_reply {
  int32_t result;
};

// The monitor answers each spawn request byte with one reply carrying the
// new helper's channel as SCM_RIGHTS and its process id as data.
inline constexpr char pam_spawn_request = 'S';
struct pam_spawn_reply {
  int32_t pid;  // 0 when no helper could be started
};
