/*
 * Words the differences between the line settings asked of a device and those it reads back, and
 * gives devices a default write that does not wait for room. The baud rate is compared with a
 * tolerance, the other settings exactly.
 */
#include "components/serialport/ComDevice.h"

#include <cerrno>

namespace {

// The smaller rate is subtracted from the larger, as unsigned values would wrap below zero; the
// products are 64 bits wide for the same reason. For 115200 a difference up to 2304 passes; 230400
// for 250000 is off by 19600, beyond the 5000 allowed.
bool baudTaken(uint32_t wanted, uint32_t got)
{
    const uint64_t off = got > wanted ? got - wanted : wanted - got;
    return off * 100 <= uint64_t(wanted) * kBaudTolerancePercent;
}

// The flow control by its name where the details make one, else the details.
QString flowText(const ComLine &l)
{
    // Only the fields that ComLine can tell are set; the others keep their defaults when the
    // summary is formed.
    TComFlowControl f;
    f.ControlRTS = l.rtsHandshake ? TRTSFlowControl::rtsHandshake : TRTSFlowControl::rtsDisable;
    f.OutCTSFlow = l.rtsHandshake;
    f.XonXoffOut = l.xonXoffOut;
    f.XonXoffIn = l.xonXoffIn;
    if (f.summary() != TFlowControl::fcCustom)
        return ComNames::flowControl(f.summary());
    QStringList details;
    if (l.rtsHandshake)
        details << QStringLiteral("RTS/CTS");
    if (l.xonXoffOut)
        details << QStringLiteral("XON/XOFF on output");
    if (l.xonXoffIn)
        details << QStringLiteral("XON/XOFF on input");
    return details.join(QStringLiteral(" and "));
}

} // namespace

ComDevice::Written ComDevice::offer(const char *data, qsizetype size)
{
    // A write with its deadline already passed gives up what was not taken at once.
    Written w = write(data, size, Clock::now());
    // Running out of time only means that less was taken, which bytes tells; other errors pass
    // through.
    if (w.error == ETIMEDOUT)
        w.error = 0;
    return w;
}

QStringList settingsNotTaken(const ComLine &wanted, const ComLine &inEffect)
{
    QStringList notTaken;
    auto check = [&](bool taken, const char *setting, const QString &asked, const QString &got) {
        if (!taken)
            notTaken << QStringLiteral("%1 %2 runs as %3").arg(QLatin1String(setting), asked, got);
    };
    check(baudTaken(wanted.baud, inEffect.baud), "Baud rate", QString::number(wanted.baud),
          QString::number(inEffect.baud));
    check(wanted.dataBits == inEffect.dataBits, "Data bits", ComNames::dataBits(wanted.dataBits),
          ComNames::dataBits(inEffect.dataBits));
    check(wanted.stopBits == inEffect.stopBits, "Stop bits", ComNames::stopBits(wanted.stopBits),
          ComNames::stopBits(inEffect.stopBits));
    check(wanted.parity == inEffect.parity, "Parity", ComNames::parity(wanted.parity),
          ComNames::parity(inEffect.parity));
    // Three flags make one entry, so a difference in several of them is reported once.
    check(wanted.rtsHandshake == inEffect.rtsHandshake &&
              wanted.xonXoffOut == inEffect.xonXoffOut && wanted.xonXoffIn == inEffect.xonXoffIn,
          "Flow control", flowText(wanted), flowText(inEffect));
    return notTaken;
}
