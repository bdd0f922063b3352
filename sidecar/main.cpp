// kavriapp: the SIDECAR acquisition program.
#include "window/mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The application name stays the executable's: it names the settings file.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane Scientific"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KAVRI Application Control"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    MainWindow window;
    window.show();
    return app.exec();
}
