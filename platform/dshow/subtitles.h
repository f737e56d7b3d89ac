// The media type Windows' subtitle renderers take from a splitter: text subtitles as UTF-8,
// one cue a sample, with a SUBTITLEINFO format block. Not part of the Windows SDK (the
// identifiers come from the players that defined them); declared here on every platform.
#pragma once

#include "com/objbase.h"

// {E487EB08-6B26-4be9-9DD3-993434D313FD}
DEFINE_GUID(MEDIATYPE_Subtitle, 0xe487eb08, 0x6b26, 0x4be9, 0x9d, 0xd3, 0x99, 0x34, 0x34, 0xd3, 0x13, 0xfd);
// {87C0B230-03A8-4fdf-8010-B27A5848200D}
DEFINE_GUID(MEDIASUBTYPE_UTF8, 0x87c0b230, 0x03a8, 0x4fdf, 0x80, 0x10, 0xb2, 0x7a, 0x58, 0x48, 0x20, 0x0d);
// {A33D2F7D-96BC-4337-B23B-A8B9FBC295E9}
DEFINE_GUID(FORMAT_SubtitleInfo, 0xa33d2f7d, 0x96bc, 0x4337, 0xb2, 0x3b, 0xa8, 0xb9, 0xfb, 0xc2, 0x95, 0xe9);

// The format block: where the codec's own header data begins (from the start of the block;
// sizeof(SUBTITLEINFO) when it has none), the track's ISO 639-2 language and its name.
struct SUBTITLEINFO {
    DWORD dwOffset;
    CHAR IsoLang[4];
    WCHAR TrackName[256];
};
static_assert(sizeof(SUBTITLEINFO) == 520, "SUBTITLEINFO is 520 bytes");
