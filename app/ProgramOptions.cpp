/*
 * Sorts the command line into run, help, version or usage error without touching the toolkit.
 * parse() walks the arguments once, and its result carries either a kind alone or an error with
 * its message. Toolkit options are only recognised and stepped over, so that a misspelt one is
 * reported. The text functions return strings and print nothing.
 */
#include "app/ProgramOptions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ProgramOptions {

namespace {

using namespace std::string_view_literals;

// The toolkit's own options (its application classes and the X11 platform's), which the
// application object takes out of the command line itself.
constexpr std::array kQtWithValue = {
    "platform"sv,
    "platformpluginpath"sv,
    "platformtheme"sv,
    "plugin"sv,
    "qwindowgeometry"sv,
    "qwindowicon"sv,
    "qwindowtitle"sv,
    "session"sv,
    "style"sv,
    "stylesheet"sv,
    "display"sv,
    "geometry"sv,
    "title"sv,
    "name"sv,
    "icon"sv,
    "visual"sv,
    "ncols"sv,
    "cmap"sv,
    "im"sv,
    "qmljsdebugger"sv,
};
constexpr std::array kQtFlags = {"reverse"sv, "widgetcount"sv, "nograb"sv,
                                 "dograb"sv,  "sync"sv,        "testability"sv};

// Exact, case-sensitive match on a name already stripped of its dashes and value.
template <std::size_t N>
bool among(const std::array<std::string_view, N> &names, std::string_view n)
{
    return std::find(names.begin(), names.end(), n) != names.end();
}

Parsed usageError(std::string text)
{
    return {Parsed::Kind::UsageError, std::move(text)};
}

} // namespace

// Help outranks version in either order, but parsing goes on after both, so "--help foo" is still
// a usage error.
Parsed parse(const std::vector<std::string> &args)
{
    Parsed parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.kind = Parsed::Kind::Help;
            continue;
        }
        if (arg == "--version") {
            if (parsed.kind != Parsed::Kind::Help)
                parsed.kind = Parsed::Kind::Version;
            continue;
        }
        // A lone "-" and an empty argument also end here.
        if (arg.size() < 2 || arg[0] != '-')
            return usageError("unexpected argument '" + std::string(arg) + "'");
        // The toolkit takes its options with one dash or two, the value after "=" or apart.
        std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
        const bool valueJoined = name.find('=') != std::string_view::npos;
        name = name.substr(0, name.find('='));
        // A flag given a value, such as "-reverse=1", falls through to the unknown option error.
        if (among(kQtFlags, name) && !valueJoined)
            continue;
        if (among(kQtWithValue, name)) {
            // The increment runs only when no value is joined, and skips the next argument unread:
            // in "-title --help" the title is "--help".
            if (!valueJoined && ++i == args.size())
                return usageError("option '" + std::string(arg) + "' needs a value");
            continue;
        }
        return usageError("unknown option '" + std::string(arg) + "'");
    }
    return parsed;
}

Parsed parse(int argc, char **argv)
{
    // Drops the program name; the min keeps the range valid, and empty, when argc is 0.
    return parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

std::string usageText()
{
    return "Usage: tolvane [--help] [--version] [Qt options]\n";
}

std::string helpText()
{
    return usageText() +
           "Serial terminal and MMC card tool for microcontroller boards: one window.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "The Qt toolkit's own options are taken as by other Qt programs, for example\n"
           "-style STYLE, -platform NAME, -display DISPLAY, -reverse.\n"
           "Without options the window starts. See man tolvane.\n";
}

std::string versionText()
{
    // TOLVANE_VERSION must expand to a string literal, as it is joined to its neighbours at
    // compile time.
    return "tolvane " TOLVANE_VERSION "\n";
}

} // namespace ProgramOptions
