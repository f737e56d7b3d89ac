#include "quicktime/mov/native_path.h"

#include <climits>

#ifdef _WIN32
#include <windows.h>
#endif

namespace mov {

#ifdef _WIN32

namespace {

// Windows' classic path limit; a path this long or longer needs the extended form.
constexpr size_t kClassicPathUnits = 260;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

} // namespace

size_t NativePathLimitBytes()
{
    // 32767 UTF-16 units, at most three UTF-8 bytes each; the unit count is checked on the
    // converted path by the system itself.
    return 32767 * 3;
}

std::filesystem::path NativeFilePath(const std::string& utf8Path)
{
    // Converted by the system, not by the C++ library, whose conversion sets up the runtime's
    // locale machinery (never freed when the module unloads). A name that is not UTF-8 gets no
    // path: nothing opens it.
    std::wstring wide;
    const int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(),
                                        int(utf8Path.size()), nullptr, 0);
    if (cch <= 0)
        return std::filesystem::path();
    wide.resize(size_t(cch));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(), int(utf8Path.size()),
                        wide.data(), cch);
    const std::filesystem::path path(wide);
    if (wide.size() < kClassicPathUnits || wide.rfind(L"\\\\?\\", 0) == 0)
        return path;
    // The extended form is taken literally: it must be absolute, with backslashes only and no
    // "." or ".." parts, which the full path of the name gives.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (!ec)
        wide = full.lexically_normal().wstring();
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1]))
        return std::filesystem::path(L"\\\\?\\UNC\\" + wide.substr(2));
    return std::filesystem::path(L"\\\\?\\" + wide);
}

#else

size_t NativePathLimitBytes()
{
    // PATH_MAX counts the terminating NUL.
    return PATH_MAX - 1;
}

std::filesystem::path NativeFilePath(const std::string& utf8Path)
{
    // The file system takes the bytes as they are.
    return std::filesystem::path(utf8Path);
}

#endif

} // namespace mov
