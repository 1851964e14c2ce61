/*
 * Holds the module's single settings record, whose zero bytes leave every network option off.
 */
#include "netlib/settings_record.h"

settings_record settings{};
