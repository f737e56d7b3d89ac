// What an output name asks for. The kind follows the name: ".y4m" YUV4MPEG2, a name with a
// printf-style frame number ("%d", "%04d") one PNG per frame, ".wav" a WAVE file, ".raw",
// ".yuv", ".rgb" or ".pcm" (or --raw) the samples as delivered; "-" is standard output (the
// samples as delivered, or the sheet's PNG). Any other name is a usage error, raised before
// anything plays.
#pragma once

#include <string>

enum class OutputKind { Raw, Y4m, PngFrames, Wav, Png };

// For play --video, --audio (bRaw: --raw was given) and thumbs -o. Throw usage errors of
// command naming the option and the kinds it takes.
OutputKind VideoOutputKind(const std::string& command, const std::string& name, bool bRaw);
OutputKind AudioOutputKind(const std::string& command, const std::string& name, bool bRaw);
OutputKind SheetOutputKind(const std::string& command, const std::string& name);

bool IsStandardOutput(const std::string& name);

// The name of frame number n of a PngFrames pattern: the frame number written where the
// pattern holds it, "%%" as one "%". The pattern is never used as a C format.
std::string FrameFileName(const std::string& pattern, unsigned long long n);
