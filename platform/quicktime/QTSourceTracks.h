// The QuickTime layer's own account of a track's extended language: not part of QuickTime's
// API, which gives only the media header's packed code (GetMediaLanguage).
#pragma once

#include "quicktime/Movies.h"

#ifdef __cplusplus
extern "C" {
#endif

// The media's extended language tag ('elng', BCP 47: "en-US", "pt-BR"), NUL-terminated in
// tag (cbTag bytes, cut to fit); "" when the file gives none. noErr; paramErr for a null or
// empty buffer; invalidMedia.
OSErr QTSourceGetMediaExtendedLanguage(Media theMedia, char* tag, SInt32 cbTag);

#ifdef __cplusplus
}
#endif
