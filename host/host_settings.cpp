/*
 * Reads one section of an INI file into settings that start out with their defaults, so a file
 * that can't be opened or a section that isn't found still gives a usable result. A value replaces
 * the default only once its check has accepted it.
 */
#include "host/host_settings.h"

#include <cstdio>
#include <cstring>

#include "host/host_log.h"
#include "host/tls_port.h"
#include "textfile/ini_file.h"
#include "textfile/text_routines.h"

namespace {

// "yes"/"no" and their usual spellings; -1 for anything else.
int yes_no(const char *value) {
  for (const char *yes : {"yes", "on", "true", "1"})
    if (text_equal_nocase(value, yes)) return 1;
  for (const char *no : {"no", "off", "false", "0"})
    if (text_equal_nocase(value, no)) return 0;
  return -1;
}

}  // namespace

host_settings host_settings_read(const std::string &base_dir) {
  host_settings settings;
  const std::string path = base_dir + "/HALVERN.INI";
  FILE *file = std::fopen(path.c_str(), "r");
  if (!file) return settings;
  // The loop goes on from where the section search left the file; a line that starts with '['
  // opens another section and ends it.
  if (find_ini_section(file, "HOST")) {
    char line[1024];
    while (std::fgets(line, sizeof line, file) && line[0] != '[') {
      char key[ini_field_size], value[ini_field_size];
      if (!split_key_value(line, key, value, ':')) continue;
      // A known key with a refused value falls through to the warning: "maybe" gives -1 here, so
      // syslog_events keeps what it had.
      if (text_equal_nocase(key, "SYSLOG_EVENTS") && yes_no(value) >= 0) {
        settings.syslog_events = yes_no(value) == 1;
      } else if (text_equal_nocase(key, "TLS_PORT") && host_tls_port_parse(value)) {
        settings.tls_port = host_tls_port_parse(value);
      } else if (text_equal_nocase(key, "TLS_CERT") && value[0]) {
        settings.tls_cert = value;
      } else if (text_equal_nocase(key, "TLS_KEY") && value[0]) {
        settings.tls_key = value;
      } else {
        host_log_warn("%s: [HOST] %s: %s is not understood; ignored", path.c_str(), key, value);
      }
    }
  }
  std::fclose(file);
  return settings;
}
