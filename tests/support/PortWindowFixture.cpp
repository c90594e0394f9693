/*
 * Checks the traffic between window and far end by markers: a known text is sent behind the bytes
 * of interest, and its arrival on the other side shows that everything before it has arrived too.
 */
#include "support/PortWindowFixture.h"

#include <QDeadlineTimer>

PortWindowFixture::PortWindowFixture()
{
    m_ready = m_ready && m_far.registered && activate();
}

PortWindowFixture::~PortWindowFixture()
{
    // The port closes while its far end is still there.
    closeWindow();
}

QByteArray PortWindowFixture::lineBytes()
{
    static const QByteArray marker = "#end#";
    w()->port()->SendString(marker);
    QDeadlineTimer guard(10000); // a hang guard, not a timing assertion
    QByteArray all = pty().received();
    while (!all.endsWith(marker) && !guard.hasExpired()) {
        // One byte more than already seen, so any new data ends the wait and the marker is looked
        // for again.
        pty().waitForBytes(all.size() + 1, int(guard.remainingTime()));
        all = pty().received();
    }
    if (!all.endsWith(marker))
        return all + "<no marker>";
    all.chop(marker.size());
    return all;
}

bool PortWindowFixture::farEndFlow(bool on)
{
    const QByteArray marker = on ? "<xon>" : "<xoff>";
    const qsizetype from = w()->capture().text().size();
    if (!pty().write((on ? "\x11" : "\x13") + marker))
        return false;
    return QTest::qWaitFor([&] { return w()->capture().text().indexOf(marker, from) >= 0; }, 10000);
}
