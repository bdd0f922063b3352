// kavrictrl: the control program of KAVRI cards.
#include "window/mainwindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Set before QApplication is built, so Qt sees it when it starts up.
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane Scientific"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3"));
    // The window lives on main's stack and outlives the event loop that exec runs.
    MainWindow window;
    window.show();
    return app.exec();
}
