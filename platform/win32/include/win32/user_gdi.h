// GDI: fonts, brushes, system colours and device contexts that record what
// is drawn instead of drawing it.
//
// Font model: a font's cell height (tmHeight) is its height when positive,
// height * 13 / 11 (rounded) for a negative (character) height, and 16 for 0.
// Every face is measured as if fixed-pitch: each character is
// (tmHeight * 6 + 6) / 13 pixels wide. So "MS Sans Serif" 8 point (height
// -11 at 96 dots per inch) is 6 x 13, the system font 7 x 16, and
// "Courier New" of height 14 is 6 x 14, which makes wrapping exact.
#pragma once

#include "types.h"

#define LF_FACESIZE 32
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

// Stock objects
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// ExtTextOut options
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Background modes
#define TRANSPARENT 1
#define OPAQUE 2

#define LOGPIXELSY 90

// A new font recording every parameter (read back with GetObjectA); null
// when the face name does not fit LF_FACESIZE.
WIN32_API HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                   DWORD underline, DWORD strike_out, DWORD char_set, DWORD out_precision,
                                   DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
WIN32_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font);
WIN32_API HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
WIN32_API HBRUSH WINAPI GetSysColorBrush(int index);
// Fonts and brushes made by the Create calls; stock objects are never
// deleted. FALSE for anything else (also a second delete).
WIN32_API BOOL WINAPI DeleteObject(HGDIOBJ object);
WIN32_API HGDIOBJ WINAPI GetStockObject(int index);
// For a font: copies its LOGFONTA (size must be at least sizeof(LOGFONTA))
// and answers the size copied; 0 for anything else.
WIN32_API int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
// The classic colour scheme: window white, window text black, highlight
// navy, highlight text white, button face light grey.
WIN32_API DWORD WINAPI GetSysColor(int index);

// ---- Device contexts --------------------------------------------------------
// A device context records every drawing call in order (see
// win32_dc_operation below). GetDC gives one for a window (null: the
// screen), CreateCompatibleDC a free-standing one; release them with
// ReleaseDC / DeleteDC.
WIN32_API HDC WINAPI GetDC(HWND window);
WIN32_API int WINAPI ReleaseDC(HWND window, HDC dc);
WIN32_API HDC WINAPI CreateCompatibleDC(HDC dc);
WIN32_API BOOL WINAPI DeleteDC(HDC dc);
WIN32_API int WINAPI GetDeviceCaps(HDC dc, int index);
// The previous object of that kind (a font or a brush), null on failure.
WIN32_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// Colours answer the previous colour; CLR_INVALID for an invalid dc.
#define CLR_INVALID 0xFFFFFFFFu
WIN32_API COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
WIN32_API COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
WIN32_API COLORREF WINAPI GetTextColor(HDC dc);
WIN32_API COLORREF WINAPI GetBkColor(HDC dc);
WIN32_API int WINAPI SetBkMode(HDC dc, int mode);
// brush may be a brush handle or a system colour index + 1.
WIN32_API int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush);
WIN32_API BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT count,
                                  const INT *widths);
WIN32_API BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
WIN32_API BOOL WINAPI DrawFocusRect(HDC dc, const RECT *rect);
WIN32_API BOOL WINAPI GetTextMetricsA(HDC dc, TEXTMETRICA *metrics);
WIN32_API BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE *size);

// One recorded drawing call.
enum win32_dc_op_kind : int {
  win32_dc_fill_rect = 1,  // rect, colour (the brush's)
  win32_dc_text_out = 2,   // x, y, options, rect (ETO_CLIPPED/ETO_OPAQUE), text, colour (text), bk_colour
  win32_dc_focus_rect = 3, // rect
};
struct win32_dc_operation {
  int kind;
  RECT rect;
  int x, y;
  UINT options;
  COLORREF colour;
  COLORREF bk_colour;
  char text[256];  // cut to 255 characters
};
// The number of calls recorded so far on dc; -1 for an invalid dc.
WIN32_API int win32_dc_operation_count(HDC dc);
// Copies recorded call index (from 0); FALSE when there is none.
WIN32_API BOOL win32_dc_get_operation(HDC dc, int index, win32_dc_operation *out);
