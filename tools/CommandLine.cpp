#include "tools/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/ToolError.h"

CommandLine::CommandLine(const std::string& command, const std::vector<std::string>& args,
                         const std::vector<OptionRule>& rules)
    : m_command(command)
{
    bool bOptionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (bOptionsEnded) {
            m_positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // The short forms: -h for --help, -q for --quiet, -o VALUE or -oVALUE for --output.
        if (arg == "-h")
            arg = "--help";
        else if (arg == "-q")
            arg = "--quiet";
        else if (arg == "-o")
            arg = "--output";
        else if (arg.size() > 2 && arg.compare(0, 2, "-o") == 0)
            arg = "--output=" + arg.substr(2);
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg.size() > 1 && arg[0] == '-')
                UsageError(m_command, "unknown option '" + arg + "'");
            m_positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.erase(eq);
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& s : rules)
            rule = name == s.name ? &s : rule;
        if (rule == nullptr)
            UsageError(m_command, "unknown option '--" + name + "'");
        if (m_values.count(name) != 0)
            UsageError(m_command, "option '--" + name + "' given twice");
        std::string value;
        if (rule->bTakesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                UsageError(m_command, "option '--" + name + "' needs a value");
            }
        } else if (inlineValue) {
            UsageError(m_command, "option '--" + name + "' takes no value");
        }
        m_values[name] = value;
    }
}

std::optional<std::string> CommandLine::Value(const std::string& name) const
{
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

double CommandLine::Number(const std::string& name, double fallback, double min,
                           double max) const
{
    const auto text = Value(name);
    if (!text)
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !std::isfinite(value))
        UsageError(m_command, "'--" + name + " " + *text + "' is not a number");
    if (value < min || value > max) {
        char range[64];
        std::snprintf(range, sizeof(range), " (from %g to %g)", min, max);
        UsageError(m_command, "'--" + name + " " + *text + "' is out of range" + range);
    }
    return value;
}

std::string CommandLine::One(const char* what, bool bOptional) const
{
    if (m_positional.size() > 1)
        UsageError(m_command, "too many arguments (one " + std::string(what) + " expected)");
    if (m_positional.empty()) {
        if (bOptional)
            return {};
        UsageError(m_command, std::string("missing ") + what);
    }
    return m_positional[0];
}
