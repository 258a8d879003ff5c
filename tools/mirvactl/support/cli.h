// Command-line options of the subcommands: "--name VALUE", "--name=VALUE",
// flags, and positional arguments ("-" is positional: standard input).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mirvactl {

struct OptionSpec {
  const char* name;  // without the leading dashes
  bool takesValue;
};

struct ParsedOptions {
  std::map<std::string, std::string> values;  // flags map to ""
  std::vector<std::string> positional;
  bool help = false;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = "") const;
};

// False with a message in error for an unknown option or a missing value.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                  ParsedOptions& parsed, std::string& error);

}  // namespace mirvactl
