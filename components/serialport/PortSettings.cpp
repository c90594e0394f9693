/*
 * Converts line settings between enum values and names, and flow control between one name and its
 * separate details. Each name table is indexed by its enum's value, so one table serves both
 * directions: value to name indexes it, name to value searches it through fromName.
 * TComFlowControl folds four of its fields into a TFlowControl and unfolds it again.
 */
#include "components/serialport/PortSettings.h"

#include <array>

namespace ComNames {
namespace {

// The order must match TBaudRate: "9600" is at index 7, the value of br9600. The tables below
// follow their enums likewise.
const std::array<const char *, 16> kBaud = {"Custom", "110",    "300",    "600",   "1200",  "2400",
                                            "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                            "57600",  "115200", "128000", "256000"};
const std::array<const char *, 4> kData = {"5", "6", "7", "8"};
const std::array<const char *, 3> kStop = {"1", "1.5", "2"};
const std::array<const char *, 5> kParity = {"None", "Odd", "Even", "Mark", "Space"};
const std::array<const char *, 4> kFlow = {"Hardware", "Software", "None", "Custom"};

// The index of the matching name becomes the enum value, so E must count from 0 without gaps.
template <typename E, std::size_t N>
E fromName(const std::array<const char *, N> &names, const QString &name, E fallback)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<E>(i);
    }
    return fallback;
}

} // namespace

QString baudRate(TBaudRate v)
{
    // There is no range check: v must be one of the enumerators, here and in the four functions
    // below.
    return QLatin1String(kBaud[std::size_t(v)]);
}
QString dataBits(TDataBits v)
{
    return QLatin1String(kData[std::size_t(v)]);
}
QString stopBits(TStopBits v)
{
    return QLatin1String(kStop[std::size_t(v)]);
}
QString parity(TParityBits v)
{
    return QLatin1String(kParity[std::size_t(v)]);
}
QString flowControl(TFlowControl v)
{
    return QLatin1String(kFlow[std::size_t(v)]);
}

TBaudRate baudRateFromName(const QString &n)
{
    return fromName(kBaud, n, TBaudRate::br9600);
}
TDataBits dataBitsFromName(const QString &n)
{
    return fromName(kData, n, TDataBits::dbEight);
}
TStopBits stopBitsFromName(const QString &n)
{
    return fromName(kStop, n, TStopBits::sbOneStopBit);
}
TParityBits parityFromName(const QString &n)
{
    return fromName(kParity, n, TParityBits::prNone);
}
TFlowControl flowControlFromName(const QString &n)
{
    // setSummary ignores fcCustom, so passing it an unknown name's result leaves the details as
    // they were.
    return fromName(kFlow, n, TFlowControl::fcCustom);
}

} // namespace ComNames

TFlowControl TComFlowControl::summary() const
{
    const bool xon = XonXoffIn && XonXoffOut;
    const bool xoff = !XonXoffIn && !XonXoffOut;
    if (ControlRTS == TRTSFlowControl::rtsHandshake && OutCTSFlow && xoff)
        return TFlowControl::fcHardware;
    if (ControlRTS == TRTSFlowControl::rtsDisable && !OutCTSFlow && xon)
        return TFlowControl::fcSoftware;
    if (ControlRTS == TRTSFlowControl::rtsDisable && !OutCTSFlow && xoff)
        return TFlowControl::fcNone;
    // Reached, for example, with XonXoffIn set and XonXoffOut clear, where neither xon nor xoff
    // holds, or with rtsEnable.
    return TFlowControl::fcCustom;
}

void TComFlowControl::setSummary(TFlowControl fc)
{
    switch (fc) {
    case TFlowControl::fcHardware:
        ControlRTS = TRTSFlowControl::rtsHandshake;
        OutCTSFlow = true;
        XonXoffIn = XonXoffOut = false;
        break;
    case TFlowControl::fcSoftware:
        ControlRTS = TRTSFlowControl::rtsDisable;
        OutCTSFlow = false;
        XonXoffIn = XonXoffOut = true;
        break;
    case TFlowControl::fcNone:
        ControlRTS = TRTSFlowControl::rtsDisable;
        OutCTSFlow = false;
        XonXoffIn = XonXoffOut = false;
        break;
    // The details stay, so summary() may still give another name afterwards, such as fcHardware on
    // a default object.
    case TFlowControl::fcCustom:
        break;
    }
}
