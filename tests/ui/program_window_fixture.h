#pragma once

// The virtual box's headers come before any Qt header: Qt defines "slots".
#include "tests/e2e/session.h"

#include <QDialog>
#include <QObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/main_window.h"
#include "ui/message_interface.h"
#include "ui/program_session.h"

namespace zembo::ui::testing {

// The person in front of the window: every box is recorded, questions and
// file dialogs are answered from the script, and anything unscripted fails.
class ScriptedMessages : public MessageInterface {
  public:
    struct Box {
        Kind kind;
        std::string text;
        bool operator==(const Box&) const = default;
    };
    void show(Kind kind, const std::string& text) override { boxes.push_back({kind, text}); }
    bool askYesNo(const std::string& text, Question question) override {
        questions.push_back(text);
        questionKinds.push_back(question);
        if (answers.empty()) {
            ADD_FAILURE() << "unscripted question: " << text;
            return false;
        }
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> openFileName(const std::string& folder) override {
        folders.push_back(folder);
        return next();
    }
    std::optional<std::string> saveFileName(const std::string& folder) override {
        if (!saveDialogs) {
            ADD_FAILURE() << "unscripted save dialog";
            return std::nullopt;
        }
        folders.push_back(folder);
        return next();
    }

    std::vector<Box> boxes;
    std::vector<std::string> questions;
    std::vector<Question> questionKinds;
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> fileNames;
    std::vector<std::string> folders;
    // Where no save dialog belongs, one fails the test even with file names
    // scripted for the open dialogs.
    bool saveDialogs = true;

  private:
    std::optional<std::string> next() {
        if (fileNames.empty()) {
            ADD_FAILURE() << "unscripted file dialog";
            return std::nullopt;
        }
        auto n = fileNames.front();
        fileNames.pop_front();
        return n;
    }
};

// One start of the window program in a fresh settings directory against a
// virtual box in virtual time; the modal windows are shown, driven by
// `onModal` and hidden again.
class ProgramWindowTest : public ::testing::Test {
  protected:
    // `dirPrefix` keeps the directories of the fixtures apart.
    explicit ProgramWindowTest(std::string dirPrefix) : dirPrefix_(std::move(dirPrefix)) {}

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              (dirPrefix_ + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "work");
    }
    void TearDown() override {
        // Drops the calls posted for a run that ended before they came.
        context.reset();
        window.reset();
        session.reset();
        std::filesystem::remove_all(dir);
    }

    // Lets a fixture shape the box and the session before the program starts.
    virtual void prepare(sim::InProcessBox&, SessionOptions&) {}

    // Runs `step` each time the running command lets the windows work off
    // their events, until it returns true.
    void duringRun(std::function<bool()> step) {
        QMetaObject::invokeMethod(
            context.get(),
            [this, step] {
                if (!step()) {
                    duringRun(step);
                }
            },
            Qt::QueuedConnection);
    }

    // Starts the program; `activate` false leaves the first activation to
    // the test.
    void start(const sim::BoxConfig& config = {}, bool activate = true) {
        box = std::make_unique<sim::InProcessBox>(config, sim::TimeKind::Virtual);
        clock = std::make_unique<e2e::VirtualLinkClock>(*box->manualClock());
        SessionOptions options;
        options.dataDirectory = dir / "data";
        options.programDirectory = dir / "work";
        options.serialPort = &box->port;
        options.clock = clock.get();
        prepare(*box, options);
        session = std::make_unique<ProgramSession>(options);
        window = std::make_unique<TFMain>(*session, messages);
        window->setMarkerDirectory(dir / "work");
        window->setModalRunner([this](QDialog& dialog) {
            opened.push_back(dialog.objectName().toStdString());
            dialog.show();
            if (onModal) {
                onModal(dialog);
            }
            dialog.hide();
        });
        if (activate) {
            window->FormActivate();
        }
    }

    std::filesystem::path dir;
    std::unique_ptr<sim::InProcessBox> box;
    std::unique_ptr<e2e::VirtualLinkClock> clock;
    ScriptedMessages messages;
    std::unique_ptr<ProgramSession> session;
    std::unique_ptr<TFMain> window;
    std::vector<std::string> opened;
    std::function<void(QDialog&)> onModal;
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

  private:
    std::string dirPrefix_;
};

}  // namespace zembo::ui::testing
