// qtsource formats: the sample formats this build decodes, video then sound, each with its
// four-character code and the decoder's name, as the QuickTime layer reports them.
#include <cstdio>
#include <string>

#include "quicktime/Movies.h"
#include "quicktime/QTSourceFormats.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "reader/MovieProbe.h"
#include "tools/ToolError.h"

namespace {

const char kUsage[] =
    "usage: qtsource formats\n"
    "\n"
    "Lists the video and sound formats this build decodes: the four-character code a movie's\n"
    "sample description names, the decoder and its description. [deep] marks the video\n"
    "formats whose streams can be more than 8 bits per component, which the video pin then\n"
    "also offers as p010 or p210 and v210.\n";

}  // namespace

int FormatsCommand(const Arguments& args)
{
    // Only --help is declared, so the constructor throws a usage error for another option; stray
    // words arrive as positionals and are refused below.
    const CommandLine line("formats", args, {{"help", false}});
    if (line.Has("help")) {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    if (!line.Positional().empty())
        UsageError("formats", "takes no arguments");
    // The whole list is walked once per media type, so the video formats come out first whatever
    // order the layer reports them in.
    for (const OSType mediaType : {OSType(VideoMediaType), OSType(SoundMediaType)}) {
        std::printf("%s:\n", mediaType == VideoMediaType ? "video" : "sound");
        QTSourceFormatInfo info{};
        // i numbers the formats of both kinds together, so one of the other kind is skipped; the
        // loop ends at the first index the call refuses.
        for (SInt32 i = 0; QTSourceGetDecodableFormat(i, &info); ++i) {
            if (info.mediaType != mediaType)
                continue;
            // The quotes go in before the padding, so they count towards the 12 columns.
            const std::string code = "'" + FourCharCodeText(info.dataFormat) + "'";
            std::printf("  %-12s %-14s %s%s\n", code.c_str(), info.codecName, info.codecLongName,
                        info.canBeDeep ? " [deep: p010/p210, v210]" : "");
        }
    }
    return kExitSuccess;
}
