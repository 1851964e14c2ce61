// Fonts and brushes: creation, stock objects, deletion, GetObjectA.
#include <cstring>

#include "gdi_objects.h"
#include "user_internal.h"

namespace hwin32::gdi {

namespace {

// The first serial, 1, gives 0x70000010, and each later handle is 0x10 higher. Serials are not
// reused after a delete, so an old handle does not come to name a newer object. The table is a
// parameter because make_objects runs while objects() is still initialising its static and must
// not call back into it.
HGDIOBJ add_to(object_table &table, gdi_object object) {
  uintptr_t value = 0x70000000u + table.next_serial++ * 0x10;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HGDIOBJ>(value);
}

gdi_object font_object(LONG height, LONG weight, BYTE pitch, const char *face) {
  gdi_object object{object_kind::font};
  object.font.lfHeight = height;
  object.font.lfWeight = weight;
  object.font.lfPitchAndFamily = pitch;
  // The copy stops one short of the array, which starts zeroed, so the name stays terminated even
  // when it is cut.
  std::strncpy(object.font.lfFaceName, face, LF_FACESIZE - 1);
  return object;
}

gdi_object brush_object(COLORREF colour) {
  gdi_object object{object_kind::brush};
  object.colour = colour;
  return object;
}

// Runs once, as the initialiser of the static in objects(), before another thread can reach the
// table, so it needs no lock. Stock indexes not added here stay null.
object_table *make_objects() {
  auto *table = new object_table;
  auto add_stock = [&](int index, gdi_object object) {
    object.stock = true;
    table->stock[index] = add_to(*table, std::move(object));
  };
  add_stock(WHITE_BRUSH, brush_object(RGB(255, 255, 255)));
  add_stock(BLACK_BRUSH, brush_object(RGB(0, 0, 0)));
  // CLR_INVALID stands for no colour: brush_colour passes it on, and FillRect then records
  // nothing.
  add_stock(NULL_BRUSH, brush_object(CLR_INVALID));
  add_stock(SYSTEM_FONT, font_object(16, FW_NORMAL, VARIABLE_PITCH, "System"));
  add_stock(DEFAULT_GUI_FONT, font_object(-11, FW_NORMAL, VARIABLE_PITCH, "MS Sans Serif"));
  return table;
}

}  // namespace

// The table is allocated once and not destroyed at exit, so handles still resolve while other
// statics are being torn down.
object_table &objects() {
  static object_table *table = make_objects();
  return *table;
}

// An unordered_map keeps its elements in place when others are added, so the pointer holds until
// its own entry is erased. That is why the lock must cover its whole use.
gdi_object *find_locked(HGDIOBJ handle) {
  auto &all = objects().objects;
  auto it = all.find(reinterpret_cast<uintptr_t>(handle));
  return it == all.end() ? nullptr : &it->second;
}

HGDIOBJ add_locked(gdi_object object) { return add_to(objects(), std::move(object)); }

}  // namespace hwin32::gdi

using namespace hwin32::gdi;

WIN32_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font) {
  // A face name that fills the array without a terminator is refused, so code reading a stored
  // name as a string cannot run off its end.
  if (!font || !std::memchr(font->lfFaceName, '\0', LF_FACESIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  gdi_object object{object_kind::font};
  object.font = *font;
  std::lock_guard<std::mutex> guard(objects().lock);
  return static_cast<HFONT>(add_locked(std::move(object)));
}

WIN32_API HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                   DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                                   DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face) {
  LOGFONTA font = {};
  font.lfHeight = height;
  font.lfWidth = width;
  font.lfEscapement = escapement;
  font.lfOrientation = orientation;
  font.lfWeight = weight;
  font.lfItalic = static_cast<BYTE>(italic);
  font.lfUnderline = static_cast<BYTE>(underline);
  font.lfStrikeOut = static_cast<BYTE>(strike_out);
  font.lfCharSet = static_cast<BYTE>(char_set);
  font.lfOutPrecision = static_cast<BYTE>(out_precision);
  font.lfClipPrecision = static_cast<BYTE>(clip_precision);
  font.lfQuality = static_cast<BYTE>(quality);
  font.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  if (face) {
    // The length is checked before the strcpy: with an LF_FACESIZE of 32, 31 characters is the
    // longest name that fits. A null face leaves the name empty.
    if (std::strlen(face) >= LF_FACESIZE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::strcpy(font.lfFaceName, face);
  }
  return CreateFontIndirectA(&font);
}

WIN32_API HBRUSH WINAPI CreateSolidBrush(COLORREF colour) {
  gdi_object object{object_kind::brush};
  object.colour = colour;
  std::lock_guard<std::mutex> guard(objects().lock);
  return static_cast<HBRUSH>(add_locked(std::move(object)));
}

// Device contexts are refused here and go through DeleteDC or ReleaseDC. A font or brush is erased
// even while selected in a dc, which then holds a handle that no longer resolves.
WIN32_API BOOL WINAPI DeleteObject(HGDIOBJ handle) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_locked(handle);
  if (!object || object->kind == object_kind::dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->stock) return TRUE;  // stock objects stay
  objects().objects.erase(reinterpret_cast<uintptr_t>(handle));
  return TRUE;
}

WIN32_API HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  // Read without the lock, as the stock array is not written after make_objects. Indexes within
  // range that have no object give null.
  return objects().stock[index];
}

// Answers for fonts only. A null buffer asks for the size needed, and a buffer smaller than a
// LOGFONTA gets 0 and no partial copy.
WIN32_API int WINAPI GetObjectA(HGDIOBJ handle, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> guard(objects().lock);
  gdi_object *object = find_locked(handle);
  if (!object || object->kind != object_kind::font) return 0;
  if (!buffer) return sizeof(LOGFONTA);
  if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
  std::memcpy(buffer, &object->font, sizeof(LOGFONTA));
  return sizeof(LOGFONTA);
}
