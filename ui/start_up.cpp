#include "ui/start_up.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "ui/main_window.h"

namespace zembo::ui {

namespace {

// Should the window never paint (a platform that never exposes it), the
// activation still comes, this much later.
constexpr int kActivationFallbackMs = 1000;

void reportFirstPaint() {
    const char* wanted = std::getenv("ZEMBO_REPORT_FIRST_PAINT");
    if (wanted == nullptr || *wanted == '\0') {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "first-paint %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000);
    std::fflush(stderr);
}

// Waits for the window's first paint event and lets the activation follow
// once that paint has reached the screen: a zero-time timer started in the
// paint event fires only after the window system has taken the picture.
class ActivateAfterFirstPaint : public QObject {
  public:
    explicit ActivateAfterFirstPaint(TFMain& window) : QObject(&window), window_(window) {
        window_.installEventFilter(this);
        QTimer::singleShot(kActivationFallbackMs, this, [this] { activate(); });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, [this] {
                reportFirstPaint();
                activate();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void activate() {
        if (activated_) {
            return;
        }
        activated_ = true;
        window_.removeEventFilter(this);
        deleteLater();
        window_.FormActivate();
    }

    TFMain& window_;
    bool painted_ = false;
    bool activated_ = false;
};

}  // namespace

void setUpApplication() {
    // Arial where the desktop has it; its metric twin elsewhere, so the
    // fixed layout of the windows holds.
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QCoreApplication::setApplicationName(QStringLiteral("zembo"));
}

void showThenActivate(TFMain& window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    new ActivateAfterFirstPaint(window);
    window.show();
}

}  // namespace zembo::ui
