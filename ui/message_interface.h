#pragma once

#include <memory>
#include <optional>
#include <string>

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

    virtual ~MessageInterface() = default;

    virtual void show(Kind kind, const std::string& text) = 0;
    // A question with the information icon and the buttons Yes and No.
    virtual bool askYesNo(const std::string& text) = 0;
    // The open and save dialogs: empty name, `folder` to start in, the
    // filter "All Files (*.*)"; nothing when the user cancels.
    virtual std::optional<std::string> openFileName(const std::string& folder) = 0;
    virtual std::optional<std::string> saveFileName(const std::string& folder) = 0;
};

// The Yes/No question box as QtMessages shows it (the screenshots show it
// too, without waiting for an answer).
std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const std::string& text);

// The toolkit's own boxes and dialogs.
class QtMessages : public MessageInterface {
  public:
    explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void show(Kind kind, const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> openFileName(const std::string& folder) override;
    std::optional<std::string> saveFileName(const std::string& folder) override;

  private:
    QWidget* parent_;
};

}  // namespace zembo::ui
