#pragma once

#include <QString>
#include <memory>

#include "components/serialport/ComDevice.h"

// The kind of device a port name stands for, not yet open. Apart from
// ComDevice so that the device interface knows none of its drivers.
std::unique_ptr<ComDevice> makeComDevice(const QString &portName);
