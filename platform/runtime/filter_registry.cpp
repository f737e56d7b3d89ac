#include "runtime/filter_registry.h"

#include <cstring>

namespace runtime {

namespace {

constexpr BYTE kMagic[4] = {'Q', 'F', 'D', '1'};

class Writer {
public:
    void Dword(DWORD dw)
    {
        for (int i = 0; i < 4; ++i) {
            m_bytes.push_back((BYTE)(dw >> (8 * i)));
        }
    }
    void Word(WORD w)
    {
        m_bytes.push_back((BYTE)w);
        m_bytes.push_back((BYTE)(w >> 8));
    }
    void Guid(const GUID& g)
    {
        Dword(g.Data1);
        Word(g.Data2);
        Word(g.Data3);
        m_bytes.insert(m_bytes.end(), g.Data4, g.Data4 + 8);
    }
    void String(const std::u16string& s)
    {
        Dword((DWORD)s.size());
        for (char16_t c : s) {
            Word((WORD)c);
        }
    }
    void Bytes(const BYTE* pb, size_t cb) { m_bytes.insert(m_bytes.end(), pb, pb + cb); }
    std::vector<BYTE> Take() { return std::move(m_bytes); }

private:
    std::vector<BYTE> m_bytes;
};

// Every read checks the bytes left; a failed read leaves the reader failed for good.
class Reader {
public:
    Reader(const BYTE* pb, size_t cb) : m_pb(pb), m_cb(cb) {}
    bool Ok() const { return m_bOk; }
    size_t Left() const { return m_bOk ? m_cb - m_pos : 0; }

    bool Bytes(BYTE* pOut, size_t cb)
    {
        if (!m_bOk || m_cb - m_pos < cb) {
            m_bOk = false;
            return false;
        }
        std::memcpy(pOut, m_pb + m_pos, cb);
        m_pos += cb;
        return true;
    }
    DWORD Dword()
    {
        BYTE b[4] = {};
        Bytes(b, 4);
        return (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
    }
    WORD Word()
    {
        BYTE b[2] = {};
        Bytes(b, 2);
        return (WORD)(b[0] | (b[1] << 8));
    }
    GUID Guid()
    {
        GUID g{};
        g.Data1 = Dword();
        g.Data2 = Word();
        g.Data3 = Word();
        Bytes(g.Data4, 8);
        return g;
    }
    std::u16string String()
    {
        const DWORD cch = Dword();
        if (cch > Left() / 2) {
            m_bOk = false;
            return {};
        }
        std::u16string s;
        s.reserve(cch);
        for (DWORD i = 0; i < cch; ++i) {
            s.push_back((char16_t)Word());
        }
        return s;
    }
    // A count of items of at least cbItem bytes each that the data left can actually hold.
    DWORD Count(size_t cbItem)
    {
        const DWORD c = Dword();
        if (c > Left() / cbItem) {
            m_bOk = false;
            return 0;
        }
        return c;
    }

private:
    const BYTE* m_pb;
    size_t m_cb;
    size_t m_pos = 0;
    bool m_bOk = true;
};

// Smallest encoded sizes, used to bound counts before anything is allocated.
constexpr size_t kMinPinBytes = 4 + 4 + 16 + 16 + 4 + 4 + 4 + 4;
constexpr size_t kTypeBytes = 32;
constexpr size_t kMediumBytes = 24;

std::u16string GuidText(REFGUID guid)
{
    OLECHAR sz[40] = {};
    const int cch = StringFromGUID2(guid, sz, 40);
    return cch > 0 ? std::u16string(sz, (size_t)cch - 1) : std::u16string();
}

std::u16string InstanceKeyPath(const CLSID* pclsidCategory, LPCWSTR szInstance,
                               REFCLSID clsidFilter)
{
    const CLSID& category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    return u"CLSID\\" + GuidText(category) + u"\\Instance\\" +
           FilterInstanceName(clsidFilter, szInstance);
}

HRESULT FromWin32(LSTATUS ls) { return ls == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32((DWORD)ls); }

HRESULT SetString(HKEY hKey, LPCWSTR szName, const std::u16string& value)
{
    const DWORD cb = (DWORD)((value.size() + 1) * sizeof(WCHAR));
    return FromWin32(RegSetValueExW(hKey, szName, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(value.c_str()), cb));
}

HRESULT QueryBytes(HKEY hKey, LPCWSTR szName, DWORD dwExpectedType, std::vector<BYTE>* pOut)
{
    DWORD dwType = 0;
    DWORD cb = 0;
    LSTATUS ls = RegQueryValueExW(hKey, szName, nullptr, &dwType, nullptr, &cb);
    if (ls != ERROR_SUCCESS) {
        return FromWin32(ls);
    }
    if (dwType != dwExpectedType) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    pOut->assign(cb, 0);
    ls = RegQueryValueExW(hKey, szName, nullptr, &dwType, pOut->data(), &cb);
    if (ls != ERROR_SUCCESS) {
        return FromWin32(ls);
    }
    pOut->resize(cb);
    return S_OK;
}

HRESULT QueryString(HKEY hKey, LPCWSTR szName, std::u16string* pOut)
{
    std::vector<BYTE> bytes;
    const HRESULT hr = QueryBytes(hKey, szName, REG_SZ, &bytes);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string s(bytes.size() / sizeof(WCHAR), u'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(WCHAR));
    while (!s.empty() && s.back() == u'\0') {
        s.pop_back();
    }
    *pOut = std::move(s);
    return S_OK;
}

HRESULT ReadOpenKey(HKEY hKey, RegisteredFilter* pFilter)
{
    RegisteredFilter filter;
    HRESULT hr = QueryString(hKey, u"FriendlyName", &filter.name);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string clsidText;
    hr = QueryString(hKey, u"CLSID", &clsidText);
    if (FAILED(hr)) {
        return hr;
    }
    hr = CLSIDFromString(clsidText.c_str(), &filter.clsid);
    if (FAILED(hr)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    std::vector<BYTE> data;
    hr = QueryBytes(hKey, u"FilterData", REG_BINARY, &data);
    if (FAILED(hr)) {
        return hr;
    }
    hr = DecodeFilterData(data.data(), data.size(), &filter.dwMerit, &filter.pins);
    if (FAILED(hr)) {
        return hr;
    }
    *pFilter = std::move(filter);
    return S_OK;
}

}  // namespace

std::vector<BYTE> EncodeFilterData(DWORD dwMerit, const std::vector<RegisteredPin>& pins)
{
    Writer w;
    w.Bytes(kMagic, sizeof(kMagic));
    w.Dword(dwMerit);
    w.Dword((DWORD)pins.size());
    for (const RegisteredPin& pin : pins) {
        w.Dword(pin.dwFlags);
        w.Dword(pin.cInstances);
        w.Guid(pin.clsPinCategory);
        w.Guid(pin.clsConnectsToFilter);
        w.String(pin.name);
        w.String(pin.connectsToPin);
        w.Dword((DWORD)pin.mediaTypes.size());
        for (const RegisteredMediaType& type : pin.mediaTypes) {
            w.Guid(type.clsMajorType);
            w.Guid(type.clsMinorType);
        }
        w.Dword((DWORD)pin.mediums.size());
        for (const REGPINMEDIUM& medium : pin.mediums) {
            w.Guid(medium.clsMedium);
            w.Dword(medium.dw1);
            w.Dword(medium.dw2);
        }
    }
    return w.Take();
}

HRESULT DecodeFilterData(const BYTE* pbData, size_t cbData, DWORD* pdwMerit,
                         std::vector<RegisteredPin>* pPins)
{
    if (!pdwMerit || !pPins || (!pbData && cbData)) {
        return E_POINTER;
    }
    const HRESULT hrCorrupt = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    Reader r(pbData, cbData);
    BYTE magic[4] = {};
    if (!r.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) {
        return hrCorrupt;
    }
    const DWORD dwMerit = r.Dword();
    const DWORD cPins = r.Count(kMinPinBytes);
    std::vector<RegisteredPin> pins;
    for (DWORD i = 0; r.Ok() && i < cPins; ++i) {
        RegisteredPin pin;
        pin.dwFlags = r.Dword();
        pin.cInstances = r.Dword();
        pin.clsPinCategory = r.Guid();
        pin.clsConnectsToFilter = r.Guid();
        pin.name = r.String();
        pin.connectsToPin = r.String();
        const DWORD cTypes = r.Count(kTypeBytes);
        for (DWORD t = 0; r.Ok() && t < cTypes; ++t) {
            RegisteredMediaType type;
            type.clsMajorType = r.Guid();
            type.clsMinorType = r.Guid();
            pin.mediaTypes.push_back(type);
        }
        const DWORD cMediums = r.Count(kMediumBytes);
        for (DWORD m = 0; r.Ok() && m < cMediums; ++m) {
            REGPINMEDIUM medium{};
            medium.clsMedium = r.Guid();
            medium.dw1 = r.Dword();
            medium.dw2 = r.Dword();
            pin.mediums.push_back(medium);
        }
        pins.push_back(std::move(pin));
    }
    if (!r.Ok() || r.Left() != 0) {
        return hrCorrupt;
    }
    *pdwMerit = dwMerit;
    *pPins = std::move(pins);
    return S_OK;
}

std::u16string FilterInstanceName(REFCLSID clsidFilter, LPCWSTR szInstance)
{
    if (szInstance && *szInstance) {
        return std::u16string(szInstance);
    }
    return GuidText(clsidFilter);
}

HRESULT WriteFilterRegistration(const CLSID* pclsidCategory, LPCWSTR szInstance,
                                const RegisteredFilter& filter)
{
    const std::u16string path = InstanceKeyPath(pclsidCategory, szInstance, filter.clsid);
    HKEY hKey = nullptr;
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &hKey,
                                           nullptr));
    if (FAILED(hr)) {
        return hr;
    }
    hr = SetString(hKey, u"FriendlyName", filter.name);
    if (SUCCEEDED(hr)) {
        hr = SetString(hKey, u"CLSID", GuidText(filter.clsid));
    }
    if (SUCCEEDED(hr)) {
        const std::vector<BYTE> data = EncodeFilterData(filter.dwMerit, filter.pins);
        hr = FromWin32(RegSetValueExW(hKey, u"FilterData", 0, REG_BINARY, data.data(),
                                      (DWORD)data.size()));
    }
    RegCloseKey(hKey);
    return hr;
}

HRESULT ReadFilterRegistration(const CLSID* pclsidCategory, LPCWSTR szInstance,
                               REFCLSID clsidFilter, RegisteredFilter* pFilter)
{
    if (!pFilter) {
        return E_POINTER;
    }
    const std::u16string path = InstanceKeyPath(pclsidCategory, szInstance, clsidFilter);
    HKEY hKey = nullptr;
    HRESULT hr = FromWin32(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey));
    if (FAILED(hr)) {
        return hr;
    }
    hr = ReadOpenKey(hKey, pFilter);
    RegCloseKey(hKey);
    return hr;
}

HRESULT DeleteFilterRegistration(const CLSID* pclsidCategory, LPCWSTR szInstance,
                                 REFCLSID clsidFilter)
{
    const std::u16string path = InstanceKeyPath(pclsidCategory, szInstance, clsidFilter);
    return FromWin32(RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()));
}

HRESULT ListFilterRegistrations(const CLSID* pclsidCategory,
                                std::vector<RegisteredFilter>* pFilters)
{
    if (!pFilters) {
        return E_POINTER;
    }
    pFilters->clear();
    const CLSID& category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    const std::u16string path = u"CLSID\\" + GuidText(category) + u"\\Instance";
    HKEY hInstances = nullptr;
    LSTATUS ls = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hInstances);
    if (ls == ERROR_FILE_NOT_FOUND) {
        return S_OK;  // an empty category
    }
    if (ls != ERROR_SUCCESS) {
        return FromWin32(ls);
    }
    for (DWORD i = 0;; ++i) {
        WCHAR szName[256] = {};
        DWORD cchName = 256;
        ls = RegEnumKeyExW(hInstances, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (ls == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (ls != ERROR_SUCCESS) {
            continue;  // a name too long for an instance key: not one of ours
        }
        HKEY hKey = nullptr;
        if (RegOpenKeyExW(hInstances, szName, 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
            continue;
        }
        RegisteredFilter filter;
        if (SUCCEEDED(ReadOpenKey(hKey, &filter))) {
            pFilters->push_back(std::move(filter));
        }
        RegCloseKey(hKey);
    }
    RegCloseKey(hInstances);
    return S_OK;
}

}  // namespace runtime
