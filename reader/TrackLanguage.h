// Languages of tracks: the media header's packed code (ISO 639-2/T letters, or a Macintosh
// language code below 0x400), the extended language tag, Windows' LCID and a name in English
// for a person. The table is fixed data: every row is one language, keyed by its ISO 639-2/T
// code, with its bibliographic (/B) form where that differs.
#pragma once

#include <string>

#include "win32/windows.h"

struct TrackLanguage {
    std::string iso639;    // ISO 639-2/T letters ("eng"); "und" when unknown
    LCID lcid;             // the language's default LCID; 0 when the table does not know it
    std::string english;   // "English"; the letters when the table does not know them; "" for "und"
};

// The language of a media header's code, with the extended tag (may be null or "") preferred
// when it names a language of the table.
TrackLanguage LanguageOfMedia(short sPackedCode, const char* pszExtendedTag);

// The ISO 639-2/T code of a setting's text: a 639-2/T or /B code, a two-letter 639-1 code, or an
// LCID in decimal or 0x hexadecimal; "" when it names no language of the table.
std::string LanguageOfSetting(const char* pszSetting);

// The ISO 639-2/T code of an LCID's primary language; "" when the table does not know it.
std::string LanguageOfLcid(LCID lcid);

// The number of rows of the table, and row i (tests check that its keys are unique).
size_t LanguageTableSize();
TrackLanguage LanguageTableRow(size_t i, std::string* pIso639B, std::string* pIso639_1, int* pnMacCode);
