// qtsource: the command line of the qtsource filter. Subcommands in the manner of regsvr32,
// ffprobe and gst-launch; exit status 0 on success, 1 on a failure (one line on standard
// error naming the file and the reason), 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/Commands.h"
#include "tools/Interruption.h"
#include "tools/ToolError.h"

namespace {

const char kUsage[] =
    "usage: qtsource COMMAND [ARGUMENTS]\n"
    "       qtsource --version\n"
    "\n"
    "Plays QuickTime movies through the qtsource DirectShow filter (version " QTSOURCE_VERSION ").\n"
    "\n"
    "commands:\n"
    "  register [MODULE]       register the filter's module (default: qtsource.ax beside the tool)\n"
    "  unregister [MODULE]     remove its registration\n"
    "  info FILE... [--json]   every track of each movie, and the filter's pins and media types\n"
    "  play FILE [OPTIONS]     run the movie through a graph, writing frames and sound\n"
    "  thumbs FILE -o PNG      a contact sheet of frames spread over the movie\n"
    "  formats                 the video and sound formats this build decodes\n"
    "  help [COMMAND]          this text, or a command's\n"
    "\n"
    "'qtsource help COMMAND' or 'qtsource COMMAND --help' describes each command.\n";

int Dispatch(const std::string& command, const Arguments& args)
{
    if (command == "register")
        return RegisterCommand(args, true);
    if (command == "unregister")
        return RegisterCommand(args, false);
    if (command == "info")
        return InfoCommand(args);
    if (command == "play")
        return PlayCommand(args);
    if (command == "thumbs")
        return ThumbsCommand(args);
    if (command == "formats")
        return FormatsCommand(args);
    if (command == "help") {
        if (args.empty()) {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        }
        if (args.size() > 1 || args[0] == "help")
            throw ToolError(kExitUsage, "help", "one command expected");
        return Dispatch(args[0], {"--help"});
    }
    throw ToolError(kExitUsage, "qtsource", "unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitSuccess;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::puts("qtsource " QTSOURCE_VERSION);
        return kExitSuccess;
    }
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    IgnoreWriteSignals();
    try {
        return Dispatch(command, args);
    } catch (const ToolError& error) {
        std::fflush(stdout);
        if (error.Status() == kExitUsage) {
            const std::string subject =
                error.Subject() == "qtsource" ? "qtsource" : "qtsource " + error.Subject();
            std::fprintf(stderr, "%s: %s (see 'qtsource%s --help')\n", subject.c_str(),
                         error.what(),
                         error.Subject() == "qtsource" ? "" : (" " + error.Subject()).c_str());
        } else {
            std::fprintf(stderr, "qtsource: %s: %s\n", error.Subject().c_str(), error.what());
        }
        return error.Status();
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "qtsource: %s: %s\n", command.c_str(), error.what());
        return kExitFailure;
    }
}
