/*
 * Starts the Qt application and reports a failed start on stderr with exit status 1.
 */
#include "application.h"
#include "graphics_backend.h"
#include "schemes.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    // The variable has to be set before Qt Quick picks its backend.
    if (orbeka::prefersSoftwareScene(orbeka::readGraphicsFacts()))
        qputenv("QT_QUICK_BACKEND", "software");
    orbeka::registerCustomSchemes();
    QApplication qt(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("com.orbeka.desktop"));
    try {
        // Declared inside the try block, so it is destroyed before the QApplication it depends on.
        orbeka::Application app;
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Orbeka Desktop n’a pas pu démarrer : %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Orbeka Desktop n’a pas pu démarrer.\n");
    }
    return 1;
}
