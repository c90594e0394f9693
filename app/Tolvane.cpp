#include "app/Tolvane.h"

TTolvane::TTolvane(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tolvane Ver 1.0D"));
}
