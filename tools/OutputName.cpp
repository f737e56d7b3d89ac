#include "tools/OutputName.h"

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

OutputKind VideoOutputKind(const std::string& command, const std::string& name, bool bRaw)
{
    if (bRaw || IsStandardOutput(name) || HasRawExtension(name))
        return OutputKind::Raw;
    if (EndsWith(name, ".y4m"))
        return OutputKind::Y4m;
    const bool bNumbered = FindFrameNumber(name).at != std::string::npos;
    if (EndsWith(name, ".png")) {
        if (!bNumbered)
            Refuse(command, "--video", name, "use %d for one file per frame (frame%04d.png)");
        return OutputKind::PngFrames;
    }
    Refuse(command, "--video", name,
           std::string(bNumbered ? "numbered frames are written as PNG; " : "") +
               "the name must end in .y4m, .png (with %d), .raw, .yuv or .rgb, or be - "
               "(or give --raw)");
}

OutputKind AudioOutputKind(const std::string& command, const std::string& name, bool bRaw)
{
    if (bRaw || IsStandardOutput(name) || HasRawExtension(name))
        return OutputKind::Raw;
    if (EndsWith(name, ".wav"))
        return OutputKind::Wav;
    Refuse(command, "--audio", name,
           "the name must end in .wav, .pcm or .raw, or be - (or give --raw)");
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
