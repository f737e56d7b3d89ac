// What an output name asks for. The kind is the one named by --video-format or
// --audio-format (y4m, png, raw; wav, raw), for any name, standard output included, as
// ffmpeg's -f; without it the name says: ".y4m" YUV4MPEG2, a name with a printf-style frame
// number ("%d", "%04d") ending in ".png" one PNG per frame, ".wav" a WAVE file, ".raw",
// ".yuv", ".rgb" or ".pcm" the samples as delivered; "-" alone is standard output with the
// samples as delivered (or the sheet's PNG). --raw is --video-format raw --audio-format raw.
// Any other name is a usage error, raised before anything plays, and so is a PNG sequence to
// standard output (one file per frame cannot be one stream).
#pragma once

#include <string>

#include "tools/OutputFile.h"

enum class OutputKind { Raw, Y4m, PngFrames, Wav, Png };

// For play --video, --audio and thumbs -o; format: the value of --video-format or
// --audio-format ("raw" for --raw), "" when none was given. Throw usage errors of command
// naming the option and the kinds it takes.
OutputKind VideoOutputKind(const std::string& command, const std::string& name,
                           const std::string& format);
OutputKind AudioOutputKind(const std::string& command, const std::string& name,
                           const std::string& format);
OutputKind SheetOutputKind(const std::string& command, const std::string& name);

// Whether an output of that kind and name would write over the movie being read (a frame of a
// PNG sequence included): the same device and inode, whatever the name.
bool OutputIsTheMovie(const std::string& name, OutputKind kind, const ProtectedFile& movie);

bool IsStandardOutput(const std::string& name);

// The name of frame number n of a PngFrames pattern: the frame number written where the
// pattern holds it, "%%" as one "%". The pattern is never used as a C format.
std::string FrameFileName(const std::string& pattern, unsigned long long n);
