#include "tools/OutputName.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/ToolError.h"

namespace {

const char kRawExtensions[][5] = {".raw", ".yuv", ".rgb", ".pcm"};

bool EndsWith(const std::string& name, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

bool HasRawExtension(const std::string& name)
{
    for (const char* extension : kRawExtensions) {
        if (EndsWith(name, extension))
            return true;
    }
    return false;
}

// Where the frame number's conversion ("%d", "%05d") starts and how long it is; npos when the
// name holds none. "%%" is skipped as a literal percent sign.
struct FrameNumberField {
    size_t at = std::string::npos;
    size_t length = 0;
    size_t width = 0;
    bool bZeros = false;
};

FrameNumberField FindFrameNumber(const std::string& pattern)
{
    FrameNumberField field;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool bZeros = j < pattern.size() && pattern[j] == '0';
        j += bZeros ? 1 : 0;
        size_t width = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) &&
               width < 100)
            width = width * 10 + size_t(pattern[j++] - '0');
        if (j < pattern.size() && pattern[j] == 'd') {
            field.at = i;
            field.length = j + 1 - i;
            field.width = width;
            field.bZeros = bZeros;
            return field;
        }
    }
    return field;
}

[[noreturn]] void Refuse(const std::string& command, const std::string& option,
                         const std::string& name, const std::string& reason)
{
    UsageError(command, option + " '" + name + "': " + reason);
}

}  // namespace

bool IsStandardOutput(const std::string& name)
{
    return name == "-";
}

OutputKind VideoOutputKind(const std::string& command, const std::string& name,
                           const std::string& format)
{
    const bool bNumbered = FindFrameNumber(name).at != std::string::npos;
    if (format == "raw")
        return OutputKind::Raw;
    if (format == "y4m")
        return OutputKind::Y4m;
    if (format == "png" || (format.empty() && EndsWith(name, ".png"))) {
        if (IsStandardOutput(name)) {
            Refuse(command, "--video", name,
                   "a PNG sequence is one file per frame and cannot go to standard output "
                   "(--video-format y4m or raw can)");
        }
        if (!bNumbered)
            Refuse(command, "--video", name, "use %d for one file per frame (frame%04d.png)");
        return OutputKind::PngFrames;
    }
    if (!format.empty())
        UsageError(command, "unknown --video-format '" + format + "' (y4m, png, raw)");
    if (IsStandardOutput(name) || HasRawExtension(name))
        return OutputKind::Raw;
    if (EndsWith(name, ".y4m"))
        return OutputKind::Y4m;
    Refuse(command, "--video", name,
           std::string(bNumbered ? "numbered frames are written as PNG; " : "") +
               "the name must end in .y4m, .png (with %d), .raw, .yuv or .rgb, or be - "
               "(or give --video-format)");
}

OutputKind AudioOutputKind(const std::string& command, const std::string& name,
                           const std::string& format)
{
    if (format == "raw")
        return OutputKind::Raw;
    if (format == "wav")
        return OutputKind::Wav;
    if (!format.empty())
        UsageError(command, "unknown --audio-format '" + format + "' (wav, raw)");
    if (IsStandardOutput(name) || HasRawExtension(name))
        return OutputKind::Raw;
    if (EndsWith(name, ".wav"))
        return OutputKind::Wav;
    Refuse(command, "--audio", name,
           "the name must end in .wav, .pcm or .raw, or be - (or give --audio-format)");
}

bool OutputIsTheMovie(const std::string& name, OutputKind kind, const ProtectedFile& movie)
{
    if (!movie.bSet)
        return false;
    if (kind != OutputKind::PngFrames)
        return IsProtectedFile(name, movie);
    // A frame's file: any existing file of the pattern's folder whose name the pattern makes.
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : name.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? name : name.substr(slash + 1);
    const FrameNumberField field = FindFrameNumber(pattern);
    if (field.at == std::string::npos)
        return IsProtectedFile(name, movie);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool bFound = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        // The digits where the pattern has its number, and the pattern's text around them.
        const std::string before = FrameFileName(pattern.substr(0, field.at), 0);
        const std::string after = FrameFileName(pattern.substr(field.at + field.length), 0);
        if (file.size() <= before.size() + after.size() || file.compare(0, before.size(), before) != 0 ||
            file.compare(file.size() - after.size(), after.size(), after) != 0)
            continue;
        const std::string digits = file.substr(before.size(), file.size() - before.size() - after.size());
        const std::string trimmed = digits.substr(std::min(digits.find_first_not_of(' '), digits.size()));
        if (trimmed.empty() || trimmed.size() > 18 ||
            trimmed.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (FrameFileName(pattern, std::stoull(trimmed)) != file)
            continue;
        if (IsProtectedFile(folder + file, movie)) {
            bFound = true;
            break;
        }
    }
    ::closedir(dir);
    return bFound;
}

OutputKind SheetOutputKind(const std::string& command, const std::string& name)
{
    if (IsStandardOutput(name) || EndsWith(name, ".png"))
        return OutputKind::Png;
    Refuse(command, "-o", name, "the sheet is a PNG: the name must end in .png, or be -");
}

std::string FrameFileName(const std::string& pattern, unsigned long long n)
{
    const FrameNumberField field = FindFrameNumber(pattern);
    std::string digits = std::to_string(n);
    if (digits.size() < field.width)
        digits.insert(0, field.width - digits.size(), field.bZeros ? '0' : ' ');
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == field.at) {
            name += digits;
            i += field.length - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
        } else {
            name += pattern[i];
        }
    }
    return name;
}
