// LoadLibraryA, FreeLibrary, GetModuleHandleA, GetModuleFileNameA.
//
// Module handles are opaque values owned by the loader, never addresses:
// bits 16 and up hold a serial number of the load (1 is the main program;
// a number is never given out twice in a process) and the low 16 bits are
// always 0x4D5A. So every handle is far above 32 and its low 16 bits are
// above 31, and a handle of an unloaded library stays invalid for good.
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "kernel_internal.h"
#include "loader_internal.h"

namespace {

constexpr uintptr_t handle_low_bits = 0x4D5A;

struct loaded_module {
  uintptr_t handle_value = 0;
  void *library = nullptr;  // dlopen handle; null for the main program
  const win32_module_descriptor *descriptor = nullptr;
  int references = 0;
  std::string host_path;  // absolute
};

struct loader_state {
  std::map<uintptr_t, std::unique_ptr<loaded_module>> modules;
  uintptr_t next_serial = 2;
  bool main_registered = false;
};

loader_state &state() {
  static loader_state *s = new loader_state;  // never destroyed: threads may load during exit
  return *s;
}

HMODULE as_handle(uintptr_t value) { return reinterpret_cast<HMODULE>(value); }

std::string base_name(const std::string &path) {
  std::string::size_type slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor symbol of this very object, not one that dlsym found in
// a library it depends on.
const win32_module_descriptor *own_descriptor(void *library, const char *symbol_name) {
  void *symbol = dlsym(library, symbol_name);
  if (!symbol) return nullptr;
  struct link_map *own = nullptr;
  struct link_map *holder = nullptr;
  Dl_info info;
  if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(symbol, &info, reinterpret_cast<void **>(&holder), RTLD_DL_LINKMAP) || own != holder)
    return nullptr;
  auto *descriptor = static_cast<const win32_module_descriptor *>(symbol);
  return descriptor->abi_version == WIN32_MODULE_ABI_VERSION ? descriptor : nullptr;
}

loaded_module &main_module() {
  loader_state &s = state();
  constexpr uintptr_t main_value = (uintptr_t{1} << 16) | handle_low_bits;
  if (!s.main_registered) {
    auto module = std::make_unique<loaded_module>();
    module->handle_value = main_value;
    module->library = dlopen(nullptr, RTLD_NOW);
    if (module->library) module->descriptor = own_descriptor(module->library, WIN32_MAIN_DESCRIPTOR_SYMBOL);
    module->references = 1;
    module->host_path = hwin32::main_program_path();
    s.modules[main_value] = std::move(module);
    s.main_registered = true;
  }
  return *s.modules[main_value];
}

loaded_module *find_by_handle(HMODULE module) {
  if (!module) return &main_module();
  loader_state &s = state();
  auto it = s.modules.find(reinterpret_cast<uintptr_t>(module));
  return it == s.modules.end() ? nullptr : it->second.get();
}

loaded_module *find_by_library(void *library) {
  for (auto &entry : state().modules)
    if (entry.second->library == library) return entry.second.get();
  return nullptr;
}

// A loaded library whose file name equals name, ignoring case; the name
// may leave out the ".DLL".
loaded_module *find_by_name(const std::string &name) {
  main_module();
  for (auto &entry : state().modules) {
    std::string file = base_name(entry.second->host_path);
    if (hwin32::names_equal(file.c_str(), name.c_str()) ||
        hwin32::names_equal(file.c_str(), (name + ".DLL").c_str()))
      return entry.second.get();
  }
  return nullptr;
}

bool is_plain_name(const char *name) {
  for (const char *p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  return true;
}

// Windows adds ".DLL" to a plain name without an extension; a trailing
// dot means "no extension".
std::string library_file_name(const char *name) {
  std::string file = name;
  if (!file.empty() && file.back() == '.') {
    file.pop_back();
    return file;
  }
  if (file.find('.') == std::string::npos) file += ".DLL";
  return file;
}

bool locate(const char *name, std::string &host_path) {
  if (is_plain_name(name)) {
    if (!hwin32::search_library(library_file_name(name), host_path)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return false;
    }
    return true;
  }
  struct stat st;
  if (!hwin32::host_path(name, host_path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  host_path = hwin32::host_absolute(host_path);
  return true;
}

BOOL call_entry(const loaded_module &module, DWORD reason) {
  if (!module.descriptor || !module.descriptor->entry) return TRUE;
  return module.descriptor->entry(as_handle(module.handle_value), reason, nullptr);
}

}  // namespace

namespace hwin32 {

std::recursive_mutex &loader_lock() {
  static std::recursive_mutex *lock = new std::recursive_mutex;
  return *lock;
}

const win32_module_descriptor *descriptor_of(HMODULE module) {
  std::lock_guard<std::recursive_mutex> guard(loader_lock());
  loaded_module *found = find_by_handle(module);
  if (!found || !found->descriptor) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return found->descriptor;
}

}  // namespace hwin32

WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
  if (!file_name || !*file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(hwin32::loader_lock());
  if (is_plain_name(file_name)) {
    if (loaded_module *known = find_by_name(library_file_name(file_name))) {
      if (known != &main_module()) ++known->references;
      return as_handle(known->handle_value);
    }
  }
  std::string host_path;
  if (!locate(file_name, host_path)) return nullptr;
  // RTLD_NODELETE: a library's code stays mapped after its last
  // FreeLibrary. Threads that nobody stops may still be running in it (the
  // module's sessions when the host shuts the sockets library down); their
  // calls then fail cleanly instead of jumping into unmapped memory. A later
  // load runs the entry routine again on the same image.
  void *library = dlopen(host_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  if (loaded_module *known = find_by_library(library)) {
    dlclose(library);  // dlopen counted it once more
    ++known->references;
    return as_handle(known->handle_value);
  }
  const win32_module_descriptor *descriptor = own_descriptor(library, WIN32_MODULE_DESCRIPTOR_SYMBOL);
  if (!descriptor) {
    dlclose(library);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  loader_state &s = state();
  auto module = std::make_unique<loaded_module>();
  module->handle_value = (s.next_serial++ << 16) | handle_low_bits;
  module->library = library;
  module->descriptor = descriptor;
  module->references = 1;
  module->host_path = host_path;
  loaded_module &entry = *module;
  s.modules[entry.handle_value] = std::move(module);
  if (!call_entry(entry, DLL_PROCESS_ATTACH)) {
    // As Windows does, a library that refuses the attach is told to detach
    // before it is unloaded.
    call_entry(entry, DLL_PROCESS_DETACH);
    uintptr_t value = entry.handle_value;
    dlclose(library);
    s.modules.erase(value);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return as_handle(entry.handle_value);
}

WIN32_API BOOL WINAPI FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> guard(hwin32::loader_lock());
  loaded_module *found = module ? find_by_handle(module) : nullptr;
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (found == &main_module()) return TRUE;  // the main program stays
  if (--found->references > 0) return TRUE;
  call_entry(*found, DLL_PROCESS_DETACH);
  void *library = found->library;
  state().modules.erase(found->handle_value);
  dlclose(library);
  return TRUE;
}

WIN32_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name) {
  std::lock_guard<std::recursive_mutex> guard(hwin32::loader_lock());
  if (!module_name) return as_handle(main_module().handle_value);
  if (loaded_module *known = find_by_name(base_name(module_name))) return as_handle(known->handle_value);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  {
    std::lock_guard<std::recursive_mutex> guard(hwin32::loader_lock());
    loaded_module *found = find_by_handle(module);
    if (!found) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = hwin32::windows_absolute(found->host_path);
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path that does not fit is cut and terminated; the result is then
  // the buffer size and the last error ERROR_INSUFFICIENT_BUFFER.
  if (path.size() + 1 > size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
