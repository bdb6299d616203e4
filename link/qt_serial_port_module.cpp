// The serial port module that Qt-free programs load on demand.

#include <QCoreApplication>
#include <QString>

#include <cstdio>

#include "link/qt_serial_port.h"
#include "link/serial_port_loader.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// A program may use its ports on plain threads of its own (the production
// station runs a lane per box). The ports wait with waitFor…, which needs no
// event loop, so Qt's complaint that such a thread cannot have a socket
// notifier tells the user nothing; everything else goes on as before.
void quietOnPlainThreads(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1String("QSocketNotifier: Can only be used with threads started"))) {
        return;
    }
    if (previousHandler) {
        previousHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

// QtSerialPort wants an application object, though no event loop runs. A
// program that made its own keeps it.
void ensureQtCore() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "zembo";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        previousHandler = qInstallMessageHandler(quietOnPlainThreads);
    }
}

}  // namespace

extern "C" zembo::DeviceSerialPort* zembo_create_serial_port(
    const zembo::DeviceSerialPort::Resolver* resolve) {
    ensureQtCore();
    return new zembo::QtSerialPort(resolve ? *resolve : zembo::DeviceSerialPort::Resolver{});
}
