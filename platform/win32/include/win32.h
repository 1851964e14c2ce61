// The Win32 subset that HalvernW's module code is written against.
// Module code includes this header and the standard library, nothing else;
// everything declared here is implemented by the platform stand-ins.
#pragma once

#include "win32/types.h"
#include "win32/module_abi.h"
#include "win32/kernel.h"
#include "win32/crt.h"
#include "win32/files.h"
#include "win32/file_save.h"
#include "win32/user.h"
#include "win32/winsock.h"
#include "win32/cryptlib.h"
