/*
 * Gives each caller a new TtyDevice to own, whatever string is passed.
 */
#include "components/ComDevice.h"

#include "components/TtyDevice.h"

std::unique_ptr<ComDevice> makeComDevice(const QString &)
{
    return std::make_unique<TtyDevice>();
}
