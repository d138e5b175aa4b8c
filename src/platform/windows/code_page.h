// The Windows code page of each of the console's encodings, for the
// Windows files alike.
#ifndef VELMORA_PLATFORM_WINDOWS_CODE_PAGE_H_
#define VELMORA_PLATFORM_WINDOWS_CODE_PAGE_H_

#include <windows.h>

#include "platform/text.h"

// CP_UTF8 for UTF-8, 936 (Simplified Chinese, GBK) for GBK.
inline UINT code_page_of(encoding e) {
  return e == encoding::utf8 ? CP_UTF8 : 936;
}

#endif  // VELMORA_PLATFORM_WINDOWS_CODE_PAGE_H_
