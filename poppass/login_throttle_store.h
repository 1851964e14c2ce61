/* The store the login throttle may keep its counts in instead of this
 * process's own tables: a record of routines the host fills and hands to
 * the module's "login_throttle_use_store" export, so that several hosts
 * sharing one store share one guessing limit. Plain C, so that any host
 * can include it.
 *
 * Keys are short texts without control characters: "account:NAME",
 * "address:A.B.C.D" and, for a known-good pair, "pair:A.B.C.D/NAME"
 * (bytes of NAME outside printable ASCII, the space and '%' written as %XX).
 *
 * The schedule of one key: its refusals count within the window (a key
 * whose latest refusal is a whole window old starts afresh); a take at time
 * now gives the slot max(now, next); when that slot is no further than the
 * horizon from now, the refusal is counted and next becomes the slot plus
 * the delay for the new count: nothing for fewer than free_refusals, then
 * first_delay_ms, doubling with each further refusal up to ceiling_ms.
 * A slot beyond the horizon is refused and changes nothing. The times are
 * the store's own clock, so that every host sharing it agrees.
 *
 * Every routine may be called from many threads at once and must answer
 * within a few hundred milliseconds; a failure (the store is down or slow)
 * makes the module use its own tables for a while. */
#ifndef HALVERN_LOGIN_THROTTLE_STORE_H
#define HALVERN_LOGIN_THROTTLE_STORE_H

#include <stdint.h>

struct login_throttle_rules {
  int32_t free_refusals;  /* refusals that cost no delay */
  int32_t first_delay_ms; /* the delay after the last free refusal */
  int32_t ceiling_ms;     /* the longest delay */
  int32_t window_ms;      /* a key this long without a refusal is forgotten */
  int32_t horizon_ms;     /* the latest slot that is given, from now */
};

struct login_throttle_store {
  void *context; /* passed to every routine */
  /* Counts a refusal of key and gives its slot: 1 with *wait_ms the
   * milliseconds from now until the slot (-1: beyond the horizon, nothing
   * counted) and *refusals the key's count afterwards; 0 on failure. */
  int32_t (*take_slot)(void *context, const char *key, const struct login_throttle_rules *rules, int32_t *wait_ms,
                       int32_t *refusals);
  /* Takes back one refusal of key (its slot stays used): 1 done, 0 failure. */
  int32_t (*take_back)(void *context, const char *key);
  /* 1 when pair logged in within the last lifetime_s seconds, 0 when not,
   * -1 on failure. */
  int32_t (*pair_known)(void *context, const char *pair, int32_t lifetime_s);
  /* Notes a successful login of pair now: 1 done, 0 failure. */
  int32_t (*pair_note)(void *context, const char *pair);
};

/* The module's export "login_throttle_use_store": the module copies the
 * record and sends its counts there from now on; null goes back to the
 * module's own tables. Always 1. */
typedef int32_t (*login_throttle_use_store_fn)(const struct login_throttle_store *store);

#ifdef __cplusplus
extern "C" int32_t login_throttle_use_store(const struct login_throttle_store *store);
#endif

#endif
