// The attribute entries: every object's error details, the library-wide
// options on CRYPT_UNUSED, and everything else handed to the object.
#include <cstring>

#include "entries.h"
#include "object_kinds.h"
#include "objects.h"
#include "tls_contexts.h"

using namespace cl32;

namespace {

constexpr int max_read_wait = 300;
constexpr int max_ticket_key_lifetime = 86400;

// Error details sit in the base object and are filled in by failing calls, so the set and delete
// entries refuse these four before the object's own handler is asked.
bool is_error_attribute(int attribute) {
  return attribute == CRYPT_ATTR_ERROR_TYPE || attribute == CRYPT_ATTR_ERROR_LOCUS ||
         attribute == CRYPT_ATTR_ERROR_CODE || attribute == CRYPT_ATTR_ERROR_MESSAGE;
}

// The error number names the argument of cryptSetAttribute at fault: PARAM2 for an unknown
// attribute, PARAM3 for a value out of range. A refused value leaves the option as it was.
int set_library_option(int attribute, int value) {
  switch (attribute) {
    case CRYPT_OPTION_READ_WAIT:
      // Both ends are allowed: 0 and 300 are stored, -1 and 301 are refused.
      if (value < 0 || value > max_read_wait) return CRYPT_ERROR_PARAM3;
      set_option_read_wait(value);
      return CRYPT_OK;
    case CRYPT_OPTION_SESSION_TICKETS:
      if (value != 0 && value != 1) return CRYPT_ERROR_PARAM3;
      set_option_session_tickets(value == 1);
      return CRYPT_OK;
    case CRYPT_OPTION_TICKET_KEY_LIFETIME:
      if (value < 1 || value > max_ticket_key_lifetime) return CRYPT_ERROR_PARAM3;
      set_option_ticket_key_lifetime(value);
      return CRYPT_OK;
    // These two are running counts, readable through get_library_option but not settable.
    case CRYPT_OPTION_LIVE_TLS_CONTEXTS:
    case CRYPT_OPTION_LIVE_KEYS:
      return CRYPT_ERROR_PERMISSION;
    default:
      return CRYPT_ERROR_PARAM2;
  }
}

int get_library_option(int attribute, int *value) {
  switch (attribute) {
    case CRYPT_OPTION_READ_WAIT: *value = option_read_wait(); return CRYPT_OK;
    case CRYPT_OPTION_SESSION_TICKETS: *value = option_session_tickets() ? 1 : 0; return CRYPT_OK;
    case CRYPT_OPTION_TICKET_KEY_LIFETIME: *value = option_ticket_key_lifetime(); return CRYPT_OK;
    case CRYPT_OPTION_LIVE_TLS_CONTEXTS: *value = live_tls_contexts.load(); return CRYPT_OK;
    case CRYPT_OPTION_LIVE_KEYS: *value = live_key_contexts.load(); return CRYPT_OK;
    default: return CRYPT_ERROR_PARAM2;
  }
}

// A session takes the library-wide read wait in force when its socket is
// attached (its caller sets the option just before) and keeps it, so that
// the value a later caller sets for another connection does not reach it.
int set_object_int(crypt_object &o, int attribute, int value) {
  // The object judges the value first, so a refused socket leaves the session's read wait
  // unchanged. The kind test in the next condition is what makes the downcast valid.
  int status = o.set_int(attribute, value);
  if (status == CRYPT_OK && attribute == CRYPT_SESSATTR_NETWORK_SOCKET && o.kind() == object_kind::session)
    static_cast<session_object &>(o).read_wait_seconds = option_read_wait();
  return status;
}

// Looks up the handle and runs call with the object's lock held throughout, so call must not lock
// the same object again. The shared pointer is declared before the guard, so the mutex is unlocked
// before this reference is dropped, even if the handle was removed meanwhile.
template <typename Call>
int with_any_object(int handle, Call call) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  std::shared_ptr<crypt_object> object = object_find(handle);
  if (!object) return CRYPT_ERROR_PARAM1;
  std::lock_guard<std::mutex> guard(object->lock);
  return call(*object);
}

}  // namespace

C_RET cryptSetAttribute(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, int value) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  // CRYPT_UNUSED stands for the library itself, so it is handled before the lookup, and no object
  // lock is taken.
  if (object == CRYPT_UNUSED) return set_library_option(attribute, value);
  return with_any_object(object, [&](crypt_object &o) {
    if (is_error_attribute(attribute)) return CRYPT_ERROR_PERMISSION;
    return set_object_int(o, attribute, value);
  });
}

C_RET cryptSetAttributeString(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, const void *value, int length) {
  if (!value) return CRYPT_ERROR_PARAM3;
  // An empty text is refused here, so set_text receives at least one byte. The length is explicit
  // and the text needs no terminating zero.
  if (length <= 0 || length > CRYPT_MAX_TEXTSIZE) return CRYPT_ERROR_PARAM4;
  return with_any_object(object, [&](crypt_object &o) {
    if (is_error_attribute(attribute)) return CRYPT_ERROR_PERMISSION;
    return o.set_text(attribute, std::string(static_cast<const char *>(value), static_cast<size_t>(length)));
  });
}

C_RET cryptGetAttribute(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, int *value) {
  // A null pointer is reported even before the library is started. After this check the result is
  // zeroed, so the early failures below leave 0 in it.
  if (!value) return CRYPT_ERROR_PARAM3;
  *value = 0;
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  if (object == CRYPT_UNUSED) return get_library_option(attribute, value);
  return with_any_object(object, [&](crypt_object &o) {
    switch (attribute) {
      case CRYPT_ATTR_ERROR_TYPE: *value = o.error.type; return CRYPT_OK;
      case CRYPT_ATTR_ERROR_LOCUS: *value = o.error.locus; return CRYPT_OK;
      case CRYPT_ATTR_ERROR_CODE: *value = o.error.code; return CRYPT_OK;
      case CRYPT_ATTR_ERROR_MESSAGE: return CRYPT_ERROR_PARAM2;  // a text
      default: return o.get_int(attribute, value);
    }
  });
}

// With a null value only the length is reported, which lets a caller size its buffer first. There
// is no argument for the buffer's size: the caller must provide room for the whole text, at most
// CRYPT_MAX_TEXTSIZE bytes, and no terminating zero is added.
C_RET cryptGetAttributeString(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute, void *value, int *length) {
  if (!length) return CRYPT_ERROR_PARAM4;
  *length = 0;
  return with_any_object(object, [&](crypt_object &o) {
    std::string text;
    int status = CRYPT_OK;
    if (attribute == CRYPT_ATTR_ERROR_MESSAGE) {
      if (o.error.message.empty()) return CRYPT_ERROR_NOTFOUND;
      text = o.error.message;
    } else {
      status = o.get_text(attribute, text);
    }
    // On failure nothing is copied and the length stays 0.
    if (status != CRYPT_OK) return status;
    if (text.size() > CRYPT_MAX_TEXTSIZE) text.resize(CRYPT_MAX_TEXTSIZE);
    if (value) std::memcpy(value, text.data(), text.size());
    *length = static_cast<int>(text.size());
    return CRYPT_OK;
  });
}

C_RET cryptDeleteAttribute(CRYPT_HANDLE object, CRYPT_ATTRIBUTE_TYPE attribute) {
  return with_any_object(object, [&](crypt_object &o) {
    if (is_error_attribute(attribute)) return CRYPT_ERROR_PERMISSION;
    return o.delete_attribute(attribute);
  });
}
