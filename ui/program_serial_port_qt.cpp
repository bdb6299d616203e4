/*
 * Qt serial-module version: the name resolver is handed on to a QtSerialPort.
 */
#include <utility>

#include "link/qt_serial_port.h"
#include "ui/program_serial_port.h"

namespace zembo::ui {

std::unique_ptr<DeviceSerialPort> makeProgramSerialPort(DeviceSerialPort::Resolver resolve) {
    return std::make_unique<QtSerialPort>(std::move(resolve));
}

}  // namespace zembo::ui
