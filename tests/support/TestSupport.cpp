#include "support/TestSupport.h"

ErrorRecorder::ErrorRecorder()
{
    m_previous = Guard::setErrorSink([this](const QString &text) { errors << text; });
}

ErrorRecorder::~ErrorRecorder()
{
    Guard::setErrorSink(std::move(m_previous));
}
