// What a [HOST] value may be, and how it is shown to an operator.
#pragma once

#include <string>

#include "host/config/config_keys.h"

// The value of key as the host uses it (a boolean as "yes" or "no"), into
// *normal; false with *reason saying what is wrong, in words that never
// repeat a secret value. An empty value is the default, and always good.
bool config_value_check(const config_key &key, const std::string &value, std::string *normal, std::string *reason);

// The value as it may be shown: a secret key's passwords replaced by
// "********" (a PostgreSQL connection string's password=, quoted or not,
// and the password of a URI's user part or its query).
std::string config_value_shown(const config_key &key, const std::string &value);

// A libpq connection string (key=value words or a URI) with every password
// replaced by "********". Text after a word that cannot be read is
// replaced too, since where its password ends cannot be told.
std::string config_conninfo_masked(const std::string &conninfo);

// A whole decimal number from low to high into *number.
bool config_whole_number(const std::string &text, long low, long high, long *number);
