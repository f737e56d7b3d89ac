// module_version: prints the version resource of a Windows module, as Explorer's Properties
// page reads it (GetFileVersionInfo, VerQueryValue), one "Name: value" line each:
//
//   module_version MODULE
//
//   FileVersion: 0.1.0.0          the fixed part's four numbers
//   ProductVersion: 0.1.0.0
//   ProductName: ...               the US-English, UTF-16 string table's values
//   ProductVersionText: ...        (its ProductVersion)
//   FileDescription: ...
//   LegalCopyright: ...
//
// Exit status 0 when the module has a version resource with a US-English string table, 1
// otherwise. Built with mingw by run-wine-proof.sh.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Narrow(const wchar_t* pText)
{
    const int cb = WideCharToMultiByte(CP_UTF8, 0, pText, -1, nullptr, 0, nullptr, nullptr);
    std::string text(cb > 0 ? cb - 1 : 0, '\0');
    if (cb > 1)
        WideCharToMultiByte(CP_UTF8, 0, pText, -1, text.data(), cb, nullptr, nullptr);
    return text;
}

std::string Quad(DWORD dwHigh, DWORD dwLow)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(HIWORD(dwHigh)), unsigned(LOWORD(dwHigh)),
                  unsigned(HIWORD(dwLow)), unsigned(LOWORD(dwLow)));
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: module_version MODULE\n", stderr);
        return 2;
    }
    DWORD dwHandle = 0;
    const DWORD cbInfo = GetFileVersionInfoSizeW(argv[1], &dwHandle);
    std::vector<BYTE> info(cbInfo);
    if (cbInfo == 0 || !GetFileVersionInfoW(argv[1], 0, cbInfo, info.data())) {
        std::printf("no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cbFixed = 0;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &cbFixed) ||
        cbFixed < sizeof(VS_FIXEDFILEINFO) || pFixed->dwSignature != VS_FFI_SIGNATURE) {
        std::puts("no fixed version information");
        return 1;
    }
    std::printf("FileVersion: %s\n", Quad(pFixed->dwFileVersionMS, pFixed->dwFileVersionLS).c_str());
    std::printf("ProductVersion: %s\n",
                Quad(pFixed->dwProductVersionMS, pFixed->dwProductVersionLS).c_str());

    int status = 0;
    const wchar_t* names[] = {L"ProductName", L"ProductVersion", L"FileDescription", L"LegalCopyright"};
    for (const wchar_t* pName : names) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + pName;
        wchar_t* pValue = nullptr;
        UINT cchValue = 0;
        const bool bFound = VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&pValue),
                                           &cchValue) && pValue != nullptr;
        const std::string name = Narrow(pName) + (std::wstring(pName) == L"ProductVersion" ? "Text" : "");
        if (bFound) {
            std::printf("%s: %s\n", name.c_str(), Narrow(pValue).c_str());
        } else {
            std::printf("%s: missing\n", name.c_str());
            status = 1;
        }
    }
    return status;
}
