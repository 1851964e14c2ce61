#include "secure/cryptlib_binding.h"

cryptlib_entry_table cryptlib = {};
