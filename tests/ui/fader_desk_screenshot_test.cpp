// A picture of the desk against the virtual box, with faders moved and,
// under each fader, the level the box's DMX frame holds for its channel.
// Taken only when ZEMBO_SCREENSHOT_DIR names a folder
// (scripts/screenshot_desk.sh); otherwise skipped.

// The virtual box's headers name a member "slots", which Qt's keywords
// would take over; they come first.
#include "tests/desk/desk_rig.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/fader_desk_window.h"

// The recording user leaves an event's text out where it has none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/support/recording_user_port.h"
#pragma GCC diagnostic pop

namespace zembo {
namespace {

using namespace zembo::desk::testing;
using ui::TF_FaderPult;

TEST(DeskScreenshot, FadersMovedAndTheBoxFrameFollowing) {
    const char* out = std::getenv("ZEMBO_SCREENSHOT_DIR");
    if (out == nullptr || *out == '\0') {
        GTEST_SKIP() << "set ZEMBO_SCREENSHOT_DIR to take the picture";
    }
    // The program's font.
    const QFont before = QApplication::font();
    QFont font("Arial");
    font.setFamilies({"Arial", "Liberation Sans"});
    font.setPixelSize(16);
    font.setBold(true);
    QApplication::setFont(font);

    e2e::Session s;
    s.link.close();
    SceneDir dir;
    zembo::testing::RecordingUserPort ui;
    TF_FaderPult window(s.settings, s.identity, s.proto, dir.path(), ui);
    window.setModalLoop([&] {
        window.findChild<QSpinBox*>("SE_DmxSA")->setValue(17);
        window.findChild<QSpinBox*>("SE_DmxAdr2")->setValue(488);
        window.DmxSendTimerTimer();
        const int levels[24] = {255, 230, 200, 170, 140, 110, 80, 50, 20, 0,  0,   64,
                                128, 192, 255, 255, 192, 128, 64, 0,  33, 99, 177, 240};
        for (int k = 1; k <= 24; ++k) {
            window.findChild<QSlider*>(QString("SbDmx%1").arg(k))->setValue(levels[k - 1]);
        }
        window.DmxSendTimerTimer();
        s.settle();

        const QPixmap desk = window.grab();
        const int strip = 150;
        QImage picture(desk.width(), desk.height() + strip, QImage::Format_RGB32);
        picture.fill(QColor(40, 40, 40));
        QPainter p(&picture);
        p.drawPixmap(0, 0, desk);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(8, desk.height() + 4, desk.width() - 16, 22), Qt::AlignLeft,
                   "Virtueller Zembo: DMX-Frame, Ausgang " +
                       QString(s.box.model.dmx().outputOn() ? "ein" : "aus"));
        const auto& frame = s.box.model.dmx().frame();
        const int base = desk.height() + strip - 26;
        for (int k = 1; k <= 24; ++k) {
            auto* slider = window.findChild<QSlider*>(QString("SbDmx%1").arg(k));
            const int x = slider->mapTo(&window, QPoint(slider->width() / 2, 0)).x();
            const int ch = window.model().values().firstChannel + k - 1;
            const int v = frame[static_cast<std::size_t>(ch)];
            const int h = v * 90 / 255;
            p.fillRect(QRect(x - 8, base - h, 16, h), QColor(255, 200, 60));
            p.drawText(QRect(x - 20, base + 2, 40, 22), Qt::AlignCenter, QString::number(v));
        }
        p.end();
        const QString path = QDir(QString::fromLocal8Bit(out)).filePath("fader_desk.png");
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        window.close();
    });
    EXPECT_TRUE(window.openWhenBoxAnswers());
    QApplication::setFont(before);
}

}  // namespace
}  // namespace zembo
