// The serial port module that Qt-free programs load on demand.

#include <QCoreApplication>

#include "link/qt_serial_port.h"
#include "link/serial_port_loader.h"

namespace {

// QtSerialPort wants an application object, though no event loop runs. A
// program that made its own keeps it.
void ensureQtCore() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "zembo";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

}  // namespace

extern "C" zembo::DeviceSerialPort* zembo_create_serial_port(
    const zembo::DeviceSerialPort::Resolver* resolve) {
    ensureQtCore();
    return new zembo::QtSerialPort(resolve ? *resolve : zembo::DeviceSerialPort::Resolver{});
}
