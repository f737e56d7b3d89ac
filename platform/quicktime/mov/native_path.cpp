#include "quicktime/mov/native_path.h"

#include <climits>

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
    const std::u8string u8(utf8Path.begin(), utf8Path.end());
    std::filesystem::path path(u8);
    std::wstring wide = path.wstring();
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
