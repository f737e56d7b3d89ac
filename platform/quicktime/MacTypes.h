// The basic Macintosh types the QuickTime API is written in, with the sizes QuickTime for
// Windows gives them: "long" in Apple's declarations is 32 bits there, so it is SInt32 here.
//
// Structures that QuickTime shares with files or with clients keep Apple's 2-byte packing
// (FSSpec, the sample descriptions); each such structure checks its size with a static_assert.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;

// 16.16 signed and unsigned fixed point; 0x00010000 is 1.0.
typedef SInt32 Fixed;
typedef UInt32 UnsignedFixed;
typedef Fixed* FixedPtr;

typedef unsigned char Boolean;
typedef char* Ptr;
typedef Ptr* Handle;
typedef SInt32 Size;
typedef SInt16 ScriptCode;

// Pascal strings: a length byte, then that many characters.
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;

// A point and a rectangle in QuickDraw coordinates, 16-bit each.
typedef struct Point {
    short v;
    short h;
} Point;

typedef struct Rect {
    short top;
    short left;
    short bottom;
    short right;
} Rect;

// A 64-bit value as two 32-bit halves, most significant first.
typedef struct wide {
    SInt32 hi;
    UInt32 lo;
} wide;

enum {
    noErr = 0
};

// Builds a four-character code from a string literal of exactly four characters, the first
// character in the most significant byte: FOUR_CHAR_CODE("vide") == 0x76696465.
#ifdef __cplusplus
constexpr OSType FOUR_CHAR_CODE(const char (&code)[5])
{
    return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) |
           (OSType(UInt8(code[2])) << 8) | OSType(UInt8(code[3]));
}

static_assert(sizeof(Rect) == 8, "Rect is four 16-bit fields");
static_assert(sizeof(wide) == 8, "wide is 64 bits");
static_assert(sizeof(Fixed) == 4 && sizeof(Size) == 4, "long is 32 bits under QuickTime for Windows");
#endif
