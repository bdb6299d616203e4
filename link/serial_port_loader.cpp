/*
 * Loads the serial port module with dlopen, preferring the file beside the executable and
 * otherwise the system library path. It then looks up zembo_create_serial_port and calls it to
 * build the port. Each failure returns a LoadedSerialPort with no port and an error text, and the
 * handle is never closed.
 */
#include "link/serial_port_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace zembo {

namespace {

namespace fs = std::filesystem;

std::string dlError() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

}  // namespace

LoadedSerialPort loadSerialPort(DeviceSerialPort::Resolver resolve) {
    constexpr const char* kFileName = ZEMBO_SERIAL_PORT_MODULE;
    LoadedSerialPort loaded;
    const fs::path dir = executableDirectory();
    const fs::path beside = dir / kFileName;
    std::error_code ec;
    void* handle = nullptr;
    if (fs::exists(beside, ec)) {
        handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        handle = ::dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.error = std::string("the serial port needs ") + kFileName + " in " +
                           dir.string() + " or in the library path: " + dlError();
            return loaded;
        }
    }
    // Reached only when the file beside the executable exists but dlopen refused it.
    if (!handle) {
        // Present but unusable, most often for a missing Qt library; the
        // loader's text names it.
        loaded.error = "cannot load the serial port module: " + dlError();
        return loaded;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, "zembo_create_serial_port");
    if (!symbol) {
        loaded.error = "cannot load the serial port module: " + dlError();
        return loaded;
    }
    const auto create = reinterpret_cast<decltype(&zembo_create_serial_port)>(symbol);
    // An empty resolver is passed as null.
    loaded.port.reset(create(resolve ? &resolve : nullptr));
    if (!loaded.port) {
        loaded.error = "the serial port module could not create a port";
    }
    return loaded;
}

}  // namespace zembo
