// Fonts from compact descriptions.
#include "dialogs/stddlg.h"

// The caller owns the returned font and releases it with DeleteObject.
HFONT font_from_spec(const font_spec *spec) {
  if (!spec) return nullptr;
  char face[sizeof spec->face];
  size_t n = 0;
  // Stops one short of the array, so a face name that fills its field without a NUL is cut by
  // nothing but the bound and still gets terminated.
  while (n + 1 < sizeof face && spec->face[n]) {
    face[n] = spec->face[n];
    ++n;
  }
  face[n] = '\0';
  return CreateFontA(spec->height, 0, 0, 0, (spec->flags & font_spec_bold) ? FW_BOLD : FW_NORMAL,
                     (spec->flags & font_spec_italic) ? TRUE : FALSE, FALSE, FALSE,
                     (spec->flags & font_spec_oem) ? OEM_CHARSET : ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, (spec->flags & font_spec_fixed) ? FIXED_PITCH : VARIABLE_PITCH,
                     face[0] ? face : "System");
}
