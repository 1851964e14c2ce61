// The configuration reader: the input is HALVERN.INI. Properties: a value
// that is taken fits the reader's field, holds no line end and no comment
// (blanks inside quotes are kept, so leading blanks are possible), and is
// text of the file; every path taken is released again.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/module_state.h"
#include "fuzz_host.h"
#include "fuzz_support.h"
#include "module/configuration.h"
#include "runtime/ama.h"
#include "textfile/ini_file.h"

namespace {
const halvern_test::TempDir *base = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  base = &fuzz_host_install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view file(reinterpret_cast<const char *>(data), size);
  fuzz_write_file(base->file("HALVERN.INI"), file);

  read_configuration();

  char *path = alias_file_path.exchange(nullptr);
  if (path) {
    std::string_view value(path);
    FUZZ_CHECK(value.size() < static_cast<size_t>(ini_field_size));
    FUZZ_CHECK(value.find('\n') == std::string_view::npos);
    FUZZ_CHECK(value.find('#') == std::string_view::npos);
    FUZZ_CHECK(file.find(value) != std::string_view::npos);
  }
  // Taken back here, so that the next reading starts with nothing set and
  // nothing is retired for good.
  ama_free(path);
  return 0;
}
