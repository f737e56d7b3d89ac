// VARIANT (as far as property bags pass one), VariantInit and VariantClear, and the
// property bag interfaces: IPropertyBag, through which an object answers named properties,
// and IErrorLog, to which a reader may report a property it cannot give.
#pragma once

#include "com/oleauto.h"

#if defined(_WIN32)
#include <ocidl.h>
#else

struct IDispatch;
struct tagEXCEPINFO;
typedef tagEXCEPINFO EXCEPINFO;

typedef USHORT VARTYPE;
typedef SHORT VARIANT_BOOL;

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21
};

// The automation VARIANT: a type tag, three reserved words, then the value. 16 bytes on a
// 32-bit platform, 24 on a 64-bit one (the union holds two pointers for records).
struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } brecVal;
    };
};
typedef tagVARIANT VARIANT;
static_assert(sizeof(tagVARIANT) == 8 + 2 * sizeof(void*) || sizeof(tagVARIANT) == 16,
              "VARIANT is 16 bytes on 32-bit platforms, 24 on 64-bit ones");

extern "C" {
// Sets vt to VT_EMPTY.
void STDAPICALLTYPE VariantInit(VARIANT* pvarg);
// Frees what the variant holds (a BSTR is freed, an interface released) and leaves it
// VT_EMPTY. S_OK; E_INVALIDARG for a null pointer.
HRESULT STDAPICALLTYPE VariantClear(VARIANT* pvarg);
}

DEFINE_GUID(IID_IPropertyBag, 0x55272a00, 0x42cb, 0x11ce, 0x81, 0x35, 0x00, 0xaa, 0x00, 0x4b, 0xb8, 0x51);
DEFINE_GUID(IID_IErrorLog, 0x3127ca40, 0x446e, 0x11ce, 0x81, 0x35, 0x00, 0xaa, 0x00, 0x4b, 0xb8, 0x51);

struct IErrorLog : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

struct IPropertyBag : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};

#endif  // !_WIN32
