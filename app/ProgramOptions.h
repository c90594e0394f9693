#pragma once

#include <string>
#include <vector>

// The program's command line, read before the application object exists: --help and
// --version must work without a display. Options of the Qt toolkit are left to it.
namespace ProgramOptions {

struct Parsed {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::Run;
    std::string error; // for a usage error: what was wrong
};

Parsed parse(const std::vector<std::string> &args);
Parsed parse(int argc, char **argv);

std::string helpText();
std::string versionText();
// The line that tells how the program is called, for a usage error.
std::string usageText();

} // namespace ProgramOptions
