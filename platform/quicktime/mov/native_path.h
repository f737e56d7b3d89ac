// The QuickTime layer's native paths: UTF-8 on every platform. On Windows a path is opened
// through the wide API, converted from UTF-8, and a path too long for the classic limit
// (MAX_PATH) is given the \\?\ form that lifts it to the system's own limit of 32767 units.
#pragma once

#include <filesystem>
#include <string>

namespace mov {

// The most bytes of a native path the layer takes: what the platform's file API accepts.
size_t NativePathLimitBytes();

// The file-system path of a UTF-8 native path.
std::filesystem::path NativeFilePath(const std::string& utf8Path);

} // namespace mov
