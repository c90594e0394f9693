#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// tolvane-card of this build, run to its end for a test.
struct CardResult {
    int code = -1; // -1: it did not end by itself
    QByteArray out;
    QByteArray err;
};

QString cardProgram();
// n bytes of text in lines, for a card.
QByteArray cardText(qsizetype n);
// childSetup runs in the child before the program starts (standard error on a
// terminal, say). guardMs stops a hang; it is no timing assertion.
CardResult runCard(const QStringList &args, const std::function<void()> &childSetup = {},
                   int guardMs = 120000);
