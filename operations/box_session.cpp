#include "operations/box_session.h"

#include <system_error>
#include <utility>

namespace zembo::ops {

namespace fs = std::filesystem;

BoxSession::BoxSession(fs::path dataDirectory, fs::path programDirectory)
    : files_(std::move(dataDirectory), std::move(programDirectory)) {
    // What the settings reader would put in place, for a run that reads no
    // settings file.
    settings_.port = 1;
    settings_.baud = 115200;
}

BoxSession::~BoxSession() {
    if (link_) {
        link_->close();
        link_->destroy();
    }
}

std::string BoxSession::loadSettings() {
    return files_.loadSettings(settings_, job_);
}

std::string BoxSession::loadSettingsIfPresent() {
    std::error_code ec;
    if (!fs::exists(files_.pathOf(kSettingsFileName), ec)) {
        // The same start as the window program's, without its file.
        files_.setDefaults(settings_, job_);
        return {};
    }
    return loadSettings();
}

std::string BoxSession::saveSettings() {
    if (!settingsPort_) {
        return files_.saveSettings(settings_, job_);
    }
    // The job beside the settings holds the whole memory image; swap the port in place rather
    // than copy it.
    std::swap(settings_.port, *settingsPort_);
    std::string result = files_.saveSettings(settings_, job_);
    std::swap(settings_.port, *settingsPort_);
    return result;
}

void BoxSession::usePortForThisRun(int32_t port) {
    if (!settingsPort_) {
        settingsPort_ = settings_.port;
    }
    settings_.port = port;
}

void BoxSession::connect(SerialPortFactory serial, std::unique_ptr<D2xx> usb, LinkClock* clock) {
    usb_ = usb ? std::move(usb) : std::make_unique<NoD2xx>();
    link_ = std::make_unique<Link>(std::move(serial), *usb_, files_, clock);
    box_ = std::make_unique<BoxProtocol>(*link_, files_);
    link_->create();
}

OpContext BoxSession::context(UserPort& ui) {
    return OpContext{*box_, files_, ui, settings_};
}

}  // namespace zembo::ops
