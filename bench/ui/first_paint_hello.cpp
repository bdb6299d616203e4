// The yardstick of the start-up benchmark: the smallest Qt Widgets program
// with a window, reporting its first paint the way the window program does
// (ZEMBO_REPORT_FIRST_PAINT).

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the paint has gone out, as in the window program.
            QTimer::singleShot(0, this, [] {
                if (std::getenv("ZEMBO_REPORT_FIRST_PAINT") == nullptr) {
                    return;
                }
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "first-paint %lld\n",
                             static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000);
                std::fflush(stderr);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel hello(QStringLiteral("Hello"));
    hello.resize(320, 120);
    FirstPaint probe;
    hello.installEventFilter(&probe);
    hello.show();
    return app.exec();
}
