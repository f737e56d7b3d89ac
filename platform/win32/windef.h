// Windows base types with their Windows sizes and layouts.
//
// This header (with the others in platform/win32) is the only place that knows which platform
// it is built for: on Windows it defers to the real SDK headers, elsewhere it declares the
// stand-ins. Everything above it is written against the Windows names only.
#pragma once

#if defined(_WIN32)
#include <windows.h>
// The system declares REFERENCE_TIME with DirectShow's headers; the layers above use it with the
// base types, as the stand-in declares it. Repeating the same typedef is allowed.
typedef LONGLONG REFERENCE_TIME;
#else

#include <cstddef>
#include <cstdint>

// Calling conventions are meaningful only on 32-bit Windows.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define CALLBACK
#define APIENTRY

#define EXTERN_C extern "C"
#define DECLSPEC_NOVTABLE
#define interface struct

#define FALSE 0
#define TRUE 1

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;

typedef unsigned char BYTE;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef unsigned char UCHAR;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
typedef int32_t INT;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int BOOL;
typedef BOOL* LPBOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef WORD* LPWORD;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR LPARAM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LRESULT;

typedef LONG HRESULT;
typedef LONG SCODE;

// A WCHAR is one UTF-16 code unit, as on Windows (wchar_t is 32 bits here, so it is not used).
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef LPCSTR LPCTSTR;
typedef LPSTR LPTSTR;
typedef char TCHAR;

// Wide literals: OLESTR("x") is a UTF-16 literal here, L"x" on Windows.
#define OLESTR(str) u##str
#define TEXT(str) str

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD LCID;

typedef LONGLONG REFERENCE_TIME;

#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define MAKEFOURCC(ch0, ch1, ch2, ch3)                                                     \
    ((DWORD)(BYTE)(ch0) | ((DWORD)(BYTE)(ch1) << 8) | ((DWORD)(BYTE)(ch2) << 16) |         \
     ((DWORD)(BYTE)(ch3) << 24))
#define mmioFOURCC MAKEFOURCC

#define UNREFERENCED_PARAMETER(p) ((void)(p))
#define ZeroMemory(dst, len) __builtin_memset((dst), 0, (len))
#define CopyMemory(dst, src, len) __builtin_memcpy((dst), (src), (len))
#define FillMemory(dst, len, fill) __builtin_memset((dst), (fill), (len))

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4);
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(LONGLONG) == 8 && sizeof(REFERENCE_TIME) == 8);
static_assert(sizeof(WCHAR) == 2 && sizeof(HRESULT) == 4);
static_assert(sizeof(RECT) == 16);

#endif  // !_WIN32
