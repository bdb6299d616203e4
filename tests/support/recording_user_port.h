#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/user_port.h"

namespace zembo::testing {

// A user who watches everything a command shows and answers its questions
// from a script. Every call is kept in order as one event line, so a test
// can compare what the user saw with the exact expected sequence.
class RecordingUserPort : public ops::UserPort {
  public:
    struct Event {
        enum class Kind {
            Status,
            Range,
            Progress,
            CancelAvailable,
            Busy,
            Information,
            Error,
            Message,
            Question,
            JobChanged,
            WindowShown,  // a = 1 shown, 0 hidden; text names the window
            WindowTitle,
        };
        Kind kind;
        std::string text;
        int32_t a = 0;
        int32_t b = 0;
        ops::StatusLook look = ops::StatusLook::Normal;
        ops::Bar bar = ops::Bar::Main;
    };

    void status(const std::string& text, ops::StatusLook look) override {
        events.push_back({Event::Kind::Status, text, 0, 0, look});
        lastStatus = text;
        lastLook = look;
    }
    void progressRange(int32_t minimum, int32_t maximum, ops::Bar bar) override {
        events.push_back({Event::Kind::Range, {}, minimum, maximum, {}, bar});
    }
    void progress(int32_t position, ops::Bar bar) override {
        if (recordProgress) {
            events.push_back({Event::Kind::Progress, {}, position, 0, {}, bar});
        }
        (bar == ops::Bar::Main ? mainPosition : bufferPosition) = position;
    }
    void pump() override {
        ++pumps;
        if (onPump) {
            onPump(*this);
        }
    }
    bool cancelRequested() const override { return cancel; }
    void clearCancel() override { cancel = false; }
    void cancelAvailable(bool available) override {
        events.push_back({Event::Kind::CancelAvailable, {}, available ? 1 : 0});
    }
    void busy(bool on) override { events.push_back({Event::Kind::Busy, {}, on ? 1 : 0}); }
    void information(const std::string& text) override {
        events.push_back({Event::Kind::Information, text});
    }
    void error(const std::string& text) override { events.push_back({Event::Kind::Error, text}); }
    void message(const std::string& text) override {
        events.push_back({Event::Kind::Message, text});
    }
    bool askYesNo(const std::string& text) override {
        events.push_back({Event::Kind::Question, text});
        if (answers.empty()) {
            ADD_FAILURE() << "unscripted question: " << text;
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void jobChanged() override { events.push_back({Event::Kind::JobChanged, {}}); }
    void progressWindow(ops::ProgressWindow window, bool shown) override {
        events.push_back({Event::Kind::WindowShown,
                          window == ops::ProgressWindow::FlashSave ? "FlashSave" : "?",
                          shown ? 1 : 0});
        windowShown = shown;
    }
    void progressTitle(const std::string& text) override {
        events.push_back({Event::Kind::WindowTitle, text});
    }

    // The texts of one kind of event, in order.
    std::vector<std::string> texts(Event::Kind kind) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.kind == kind) {
                out.push_back(e.text);
            }
        }
        return out;
    }
    // The numbers of one kind of event, in order: progress positions, the
    // busy cursor and the cancel button as 1 (on) and 0 (off).
    std::vector<int32_t> values(Event::Kind kind) const {
        std::vector<int32_t> out;
        for (const auto& e : events) {
            if (e.kind == kind) {
                out.push_back(e.a);
            }
        }
        return out;
    }
    std::vector<std::string> statuses() const { return texts(Event::Kind::Status); }
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.kind == Event::Kind::Information || e.kind == Event::Kind::Error ||
                e.kind == Event::Kind::Message || e.kind == Event::Kind::Question) {
                out.push_back(e.text);
            }
        }
        return out;
    }

    std::vector<Event> events;
    // Progress positions are many; record them only when a test asks.
    bool recordProgress = false;
    int32_t mainPosition = 0;
    int32_t bufferPosition = 0;
    std::string lastStatus;
    ops::StatusLook lastLook = ops::StatusLook::Normal;
    // Whether a progress window is shown now.
    bool windowShown = false;
    long pumps = 0;
    bool cancel = false;
    // Answers to the Yes/No questions, in order; an unscripted question is a
    // test failure and answered No.
    std::deque<bool> answers;
    // Runs at every pump: where a test clicks cancel or changes the box.
    std::function<void(RecordingUserPort&)> onPump;
};

}  // namespace zembo::testing
