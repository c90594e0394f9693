#pragma once

#include <QString>
#include <QStringList>

#include "util/Guard.h"

// Collects what the error box would show, for the life of the object.
class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    QStringList errors;

private:
    Guard::ErrorSink m_previous;
};
