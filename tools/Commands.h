// The subcommands. Each takes the words after its name and returns the exit status; failures
// are thrown as ToolErrors. Each answers --help with its own usage.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

int RegisterCommand(const Arguments& args, bool bRegister);
int InfoCommand(const Arguments& args);
int PlayCommand(const Arguments& args);
int ThumbsCommand(const Arguments& args);
int FormatsCommand(const Arguments& args);

// The tool's own path, from which the default module is found.
std::string ToolPath();
