/*
 * Holds the terminal's user choices as plain values, so that the view can copy its settings out,
 * let the setup form edit them and apply them back together.
 */
#pragma once

enum class TTermEmulation { teVT100orANSI, teVT52, teNone };
enum class TTermCaret { tcBlock, tcUnderline };
enum class TArrowKeys { akTerminal, akWindows };

// The choices that the setup form shows and applies together.
struct TermSettings {
    bool localEcho = true;
    bool sendLF = true;
    bool wrapLines = true;
    bool force7Bit = false;
    bool appendLF = true;
    TTermCaret caret = TTermCaret::tcBlock;
    TTermEmulation emulation = TTermEmulation::teVT100orANSI;
    int columns = 64;
    int rows = 100;
    TArrowKeys arrowKeys = TArrowKeys::akTerminal;
    bool operator==(const TermSettings &) const = default;
};
