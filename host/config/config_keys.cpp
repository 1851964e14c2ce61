/*
 * Finds a key's row by linear search, comparing lengths first so that a prefix never matches.
 */
#include "host/config/config_keys.h"

#include <strings.h>

size_t config_key_find(std::string_view name) {
  for (size_t k = 0; k < config_key_count; ++k)
    if (name.size() == std::string_view(config_keys[k].name).size() &&
        !strncasecmp(name.data(), config_keys[k].name, name.size()))
      return k;
  return config_key_count;
}
