// How a stand-in library (an ELF shared object with a Windows file name)
// publishes what the Windows loader would find in a PE image: its entry
// routine, its exports by ordinal and by (decorated) name, and its
// resources. The loader (LoadLibraryA) dlopens the file and reads the one
// symbol named by WIN32_MODULE_DESCRIPTOR_SYMBOL.
#pragma once

#include "types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef BOOL(WINAPI *win32_entry_routine)(HINSTANCE instance, DWORD reason, LPVOID reserved);

// One export: ordinal 0 means "by name only"; a null name means "by ordinal only".
struct win32_export {
  WORD ordinal;
  const char *name;
  void *address;
};

// One string of the string table.
struct win32_string_resource {
  UINT id;
  const char *text;
};

// One control of a dialog template; sizes in dialog units. An id of -1
// is the usual "no id" of static labels.
struct win32_dialog_item {
  const char *class_name;  // "STATIC", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX"
  const char *text;
  int id;
  DWORD style;
  DWORD ex_style;
  short x, y, cx, cy;
};

// A dialog template, found by name ("HWD", "FEDIT") or by numeric id.
struct win32_dialog_template {
  const char *name;
  DWORD style;
  DWORD ex_style;
  short x, y, cx, cy;
  const char *class_name;  // null: the system dialog class
  const char *caption;
  const char *font_face;   // used when style has DS_SETFONT
  WORD point_size;
  const win32_dialog_item *items;
  size_t item_count;
};

// The version resource's strings.
struct win32_version_info {
  const char *file_description;
  const char *file_version;
  const char *original_filename;
  const char *product_name;
  const char *product_version;
};

struct win32_module_descriptor {
  DWORD abi_version;  // WIN32_MODULE_ABI_VERSION
  win32_entry_routine entry;  // may be null: the load then always succeeds
  const win32_export *exports;
  size_t export_count;
  const win32_string_resource *strings;
  size_t string_count;
  const win32_dialog_template *dialogs;
  size_t dialog_count;
  const win32_version_info *version;  // may be null
};

#define WIN32_MODULE_ABI_VERSION 1
#define WIN32_MODULE_DESCRIPTOR_SYMBOL "win32_module_descriptor"

// Put in exactly one source file of a stand-in library:
//   WIN32_DEFINE_MODULE = { WIN32_MODULE_ABI_VERSION, entry, exports, n, ... };
#define WIN32_DEFINE_MODULE \
  extern "C" __attribute__((visibility("default"))) const win32_module_descriptor win32_module_descriptor

// A main program (GetModuleHandleA(NULL)) publishes its descriptor under
// another name, so that it can never stand in for a library's own
// descriptor through symbol interposition. The executable must export it
// (CMake: set_target_properties(<program> PROPERTIES ENABLE_EXPORTS ON)):
//   WIN32_DEFINE_MAIN_MODULE = { WIN32_MODULE_ABI_VERSION, nullptr, exports, n, ... };
#define WIN32_MAIN_DESCRIPTOR_SYMBOL "win32_main_module_descriptor"
#define WIN32_DEFINE_MAIN_MODULE \
  extern "C" __attribute__((visibility("default"))) const win32_module_descriptor win32_main_module_descriptor
