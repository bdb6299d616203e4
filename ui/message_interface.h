#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include "core/language.h"

class QMessageBox;
class QWidget;

namespace zembo::ui {

// Every box and file dialog the windows show goes through here, so a test
// answers them from a script instead of clicking at screen positions.
class MessageInterface {
  public:
    enum class Kind {
        Information,  // information icon, OK
        Error,        // error icon, OK
        Plain,        // no icon, OK
    };
    // What a Yes/No question risks.
    enum class Question {
        Plain,    // information icon
        Warning,  // warning icon: something is erased or the chip may be locked out
    };

    virtual ~MessageInterface() = default;

    virtual void show(Kind kind, const std::string& text) = 0;
    // A question with the buttons Yes and No, in the program's language.
    virtual bool askYesNo(const std::string& text, Question question) = 0;
    // The open and save dialogs: empty name, `folder` to start in, the
    // filter "All Files (*.*)"; nothing when the user cancels.
    virtual std::optional<std::string> openFileName(const std::string& folder) = 0;
    virtual std::optional<std::string> saveFileName(const std::string& folder) = 0;
};

// The Yes/No question box as QtMessages shows it (the screenshots show it
// too, without waiting for an answer): the question's icon, the buttons
// captioned in language.
std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const std::string& text,
                                         MessageInterface::Question question, Language language);

// The toolkit's own boxes and dialogs.
class QtMessages : public MessageInterface {
  public:
    explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    // Where the program's language is read when a question is shown; German
    // until set, as the program starts.
    void setLanguage(std::function<Language()> language) { language_ = std::move(language); }

    void show(Kind kind, const std::string& text) override;
    bool askYesNo(const std::string& text, Question question) override;
    std::optional<std::string> openFileName(const std::string& folder) override;
    std::optional<std::string> saveFileName(const std::string& folder) override;

  private:
    QWidget* parent_;
    std::function<Language()> language_;
};

}  // namespace zembo::ui
