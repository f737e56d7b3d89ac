// The arguments of one subcommand: positional words and "--name value", "--name=value" and
// "--flag" options, checked against the options the subcommand declares. "-o VALUE" and
// "-oVALUE" are short for "--output", "-h" for "--help", "-q" for "--quiet"; "--" ends the options (what follows
// is positional, "-" included, which is a positional word anyway).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct OptionRule {
    const char* name;  // without the dashes
    bool bTakesValue;
};

class CommandLine {
public:
    // Throws a usage error for an option not in rules, a missing value or a repeated option.
    CommandLine(const std::string& command, const std::vector<std::string>& args,
                const std::vector<OptionRule>& rules);

    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    // A number option: its value, or fallback when absent. A usage error when it is not a
    // number, or outside [min, max].
    double Number(const std::string& name, double fallback, double min, double max) const;

    // The single positional argument the command needs (a usage error otherwise), or at most
    // one when bOptional.
    std::string One(const char* what, bool bOptional = false) const;

private:
    std::string m_command;
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
};
