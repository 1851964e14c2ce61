// The objects of the cl32.dll stand-in and the table that hands out their
// handles. Every object carries its own lock and the details of its last
// failure; the entry routines find an object by handle, lock it and call
// one of its attribute routines.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "win32.h"

namespace cl32 {

enum class object_kind { context, certificate, keyset, session };

struct error_details {
  int type = CRYPT_ERRTYPE_NONE;
  int locus = 0;
  int code = 0;
  std::string message;
};

struct crypt_object {
  virtual ~crypt_object() = default;
  virtual object_kind kind() const = 0;

  // Attribute routines, called with `lock` held. Each answers a status;
  // the defaults refuse the attribute as unknown to this kind of object.
  virtual int set_int(int attribute, int value);
  virtual int set_text(int attribute, const std::string &value);
  virtual int get_int(int attribute, int *value);
  // out receives at most CRYPT_MAX_TEXTSIZE bytes.
  virtual int get_text(int attribute, std::string &out);
  virtual int delete_attribute(int attribute);

  // Records a failure in `error` and answers status.
  int fail(int status, int locus, int type, int code, std::string message);
  int unknown_attribute(int attribute);

  std::mutex lock;
  error_details error;
};

// ---- Library state ----------------------------------------------------------
// cryptInit/cryptEnd are counted; everything else needs the library started.
bool library_started();
void library_start();
// Drops one start; the last one destroys every object.
void library_stop();

// The status for "no such object" at argument position `position`.
int bad_handle_status(int position);

// The library-wide option CRYPT_OPTION_READ_WAIT, in seconds. A session
// takes the value in force when its socket is attached and keeps it.
int option_read_wait();
void set_option_read_wait(int seconds);

// ---- Handles ------------------------------------------------------------------
// Adds the object and answers its new handle (> 0), or 0 when out of room.
int object_add(std::shared_ptr<crypt_object> object);
// The object, or null when there is none with that handle.
std::shared_ptr<crypt_object> object_find(int handle);
// The object when it is of the given kind.
template <typename T>
std::shared_ptr<T> object_find_as(int handle, object_kind kind) {
  std::shared_ptr<crypt_object> object = object_find(handle);
  if (!object || object->kind() != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
// Runs call(object) with the object's lock held; the status for a bad
// handle at argument `position` when there is no such object of that kind,
// CRYPT_ERROR_NOTINITED before cryptInit.
template <typename T, typename Call>
int with_object(int handle, object_kind kind, int position, Call call) {
  if (!library_started()) return CRYPT_ERROR_NOTINITED;
  std::shared_ptr<T> object = object_find_as<T>(handle, kind);
  if (!object) return bad_handle_status(position);
  std::lock_guard<std::mutex> guard(object->lock);
  return call(*object);
}
// Removes the handle; 1 when it named an object of that kind, else 0. The
// object goes away when its last user lets go of it.
int object_remove(int handle, object_kind kind);
// Removes every object (library stop and unload).
void object_remove_all();

}  // namespace cl32
