// The filter's settings for the tracks beyond the first two, read at every Load, each from its
// environment variable when set (the tool's way), else from a value under the filter's class
// key (HKEY_CLASSES_ROOT\CLSID\{EB1A1DD4-ACCA-4FBF-931C-01297456B288}):
//   - PreferredLanguage (QTSOURCE_PREFERRED_LANGUAGE): the sound language to play, as an
//     ISO 639-2 code ("fra", "fre"), a two-letter code, or an LCID (a DWORD value, or its
//     number in the variable: "1036", "0x040C"). The first sound track of that language
//     plays; without one, or without the setting, the first enabled sound track.
//   - SubtitlePin (QTSOURCE_SUBTITLE_PIN): a DWORD, 0 for no "Subtitle" pin, else (and by
//     default) the pin is made when the movie has a subtitle track.
#pragma once

#include <string>

#include "win32/windows.h"

extern const char kPreferredLanguageVariable[];  // "QTSOURCE_PREFERRED_LANGUAGE"
extern const char kPreferredLanguageValueName[]; // "PreferredLanguage"
extern const char kSubtitlePinVariable[];        // "QTSOURCE_SUBTITLE_PIN"
extern const char kSubtitlePinValueName[];       // "SubtitlePin"

// The ISO 639-2/T code of the preferred language; "" for none (or one the table does not know).
std::string ReadPreferredLanguageSetting();
// FALSE when the Subtitle pin is switched off.
BOOL ReadSubtitlePinSetting();
