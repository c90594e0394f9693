#pragma once

// The port's settings, their names and the line value a device is given: apart
// from TComPort so that the device interface and drivers need not know the port.

#include <QString>
#include <cstdint>

enum class TBaudRate {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum class TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum class TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum class TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
enum class TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum class TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum class TLedSignal { lsConn, lsTx, lsRx, lsCTS };

// The names under which the setup dialog lists and the store keeps the settings.
namespace ComNames {
QString baudRate(TBaudRate v);
QString dataBits(TDataBits v);
QString stopBits(TStopBits v);
QString parity(TParityBits v);
QString flowControl(TFlowControl v);
// Name back to value, without regard to case; an unknown name gives the
// fall-back: 9600, 8, 1, None, Custom.
TBaudRate baudRateFromName(const QString &name);
TDataBits dataBitsFromName(const QString &name);
TStopBits stopBitsFromName(const QString &name);
TParityBits parityFromName(const QString &name);
TFlowControl flowControlFromName(const QString &name);
} // namespace ComNames

struct TComParity {
    TParityBits Bits = TParityBits::prNone;
    bool Check = false;
    bool Replace = false;
    char ReplaceChar = 0;
    bool operator==(const TComParity &) const = default;
};

struct TComFlowControl {
    bool OutCTSFlow = true;
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = TDTRFlowControl::dtrDisable;
    TRTSFlowControl ControlRTS = TRTSFlowControl::rtsHandshake;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;
    char XonChar = 17;
    char XoffChar = 19;
    bool operator==(const TComFlowControl &) const = default;

    // The four details read as one name; any other combination is fcCustom.
    TFlowControl summary() const;
    // Sets the four details of the name; fcCustom changes nothing.
    void setSummary(TFlowControl fc);
};

// Win32 meaning, each value taken as unsigned 32-bit, milliseconds.
struct TComTimeouts {
    int32_t ReadInterval = -1;
    int32_t ReadTotalMultiplier = 5;
    int32_t ReadTotalConstant = 0;
    int32_t WriteTotalMultiplier = 100;
    int32_t WriteTotalConstant = 1000;
    bool operator==(const TComTimeouts &) const = default;
};

// Queue sizes; kept, but Linux has no counterpart to apply them to.
struct TComBuffer {
    int32_t InputSize = 64;
    int32_t OutputSize = 64;
    bool operator==(const TComBuffer &) const = default;
};

// The settings that the setup form shows and gives back.
struct PortSettings {
    QString port;
    TBaudRate baudRate = TBaudRate::br19200;
    TDataBits dataBits = TDataBits::dbEight;
    TStopBits stopBits = TStopBits::sbOneStopBit;
    TParityBits parity = TParityBits::prNone;
    TFlowControl flowControl = TFlowControl::fcHardware;
    bool reconnect = false;
    // The session log: on, its folder (empty: the default one), a stamped text beside it.
    bool log = false;
    QString logFolder;
    bool logTimestamps = false;
    bool operator==(const PortSettings &) const = default;
};

// The line settings in the form a device is given them, and reads them back.
struct ComLine {
    // Read back after applying: what the device really runs with.
    uint32_t baud = 19200;
    TDataBits dataBits = TDataBits::dbEight;
    TStopBits stopBits = TStopBits::sbOneStopBit;
    TParityBits parity = TParityBits::prNone;
    bool rtsHandshake = true; // RTS handshake, and output waits for CTS
    bool xonXoffOut = false;  // output stops at XOFF
    bool xonXoffIn = false;   // XOFF sent when the input fills
    // Given, not read back.
    bool parityCheck = false;
    char xonChar = 17;
    char xoffChar = 19;
    bool dtrOn = false; // level of DTR
    bool rtsOn = false; // level of RTS when not used for handshake
};
