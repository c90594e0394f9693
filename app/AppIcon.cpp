#include "app/AppIcon.h"

QIcon appIcon()
{
    // The resources live in a static library, so they are registered by hand.
    Q_INIT_RESOURCE(app);
    return QIcon(QStringLiteral(":/tolvane.png"));
}
