#include <QApplication>

#include "app/Tolvane.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TTolvane window;
    window.show();
    return app.exec();
}
