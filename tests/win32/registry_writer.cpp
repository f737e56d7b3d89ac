// Helper process for the registry tests: registers <count> keys
// HKEY_CURRENT_USER\Software\qtwin32-test\<name>\<i>, each with a DWORD value "Index" = i, one
// update at a time, as a self-registering module would. Exits non-zero on the first failure.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win32/windows.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <name> <count>\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        std::string path = "Software\\qtwin32-test\\" + name + "\\" + std::to_string(i);
        HKEY key;
        LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "%s: create %s failed: %ld\n", argv[0], path.c_str(), long(rc));
            return 1;
        }
        DWORD index = static_cast<DWORD>(i);
        rc = RegSetValueExA(key, "Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index), sizeof index);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "%s: set %s failed: %ld\n", argv[0], path.c_str(), long(rc));
            return 1;
        }
    }
    return 0;
}
