// The alias file. The input's first line is the name a client gives; the
// rest is the alias file. Properties: the mapped name is terminated inside
// the session's buffer, and a name that changed is text of the file.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/module_state.h"
#include "fuzz_host.h"
#include "fuzz_support.h"
#include "poppass/alias_map.h"
#include "runtime/ama.h"

namespace {
constexpr int session_alias_size = 255;  // what the session hands map_alias
const halvern_test::TempDir *base = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  base = &fuzz_host_install();
  std::string configured = fuzz_windows_path(base->file("aliases.txt"));
  alias_file_path.store(ama_strdup(configured.c_str(), 7600));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_split input = fuzz_split_first_line(data, size);
  fuzz_write_file(base->file("aliases.txt"), input.rest);
  // Exactly the buffer's size on the heap, so that a write past it is seen.
  auto name = std::make_unique<char[]>(session_alias_size);
  size_t length = std::min(input.first_line.size(), static_cast<size_t>(session_alias_size - 1));
  std::memcpy(name.get(), input.first_line.data(), length);
  name[length] = '\0';
  const std::string before(name.get());

  map_alias(name.get(), session_alias_size);

  const size_t after = strnlen(name.get(), session_alias_size);
  FUZZ_CHECK(after < static_cast<size_t>(session_alias_size));
  if (before != name.get()) FUZZ_CHECK(input.rest.find(std::string_view(name.get(), after)) != std::string_view::npos);
  return 0;
}
