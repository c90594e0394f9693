#include <QApplication>

#include "app/Startup.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Startup startup;
    startup.endOnStopSignals();
    startup.show();
    return app.exec();
}
