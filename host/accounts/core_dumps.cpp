/*
 * Sets both core-size limits to zero, answering 1 on success.
 */
#include <sys/resource.h>

#include "host/accounts/accounts.h"

int accounts_disable_core_dumps() {
  const rlimit none{0, 0};
  return setrlimit(RLIMIT_CORE, &none) == 0 ? 1 : 0;
}
