#pragma once

#include <QIcon>

// The one icon of the application, the main window and the About picture.
QIcon appIcon();
