/*
 * Provides the shared look of the windows and builds two small dialogs. windowFont and programIcon
 * are free helpers for other windows; the icon is painted in code, so no image file is loaded.
 * THelpProgKabel lays out the rows of cableTable at fixed positions and translates only its named
 * labels through cableHelpCaptions. TFCopyRight shows fixed product text and a version that is set
 * afterwards through setVersion.
 */
#include "ui/help_windows.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zembo::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* label(QWidget* parent, const char* name, const std::string& text) {
    auto* l = new QLabel(q(text), parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

QFont windowFont(int pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

QPixmap programIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 160));
    p.setPen(Qt::NoPen);
    // For size 32 the corner radius is 4 and, below, the line width is 4, m is 8 and e is 24.
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 8.0, size / 8.0);
    p.setPen(QPen(QColor(255, 255, 255), size / 8.0, Qt::SolidLine, Qt::SquareCap));
    const double m = size * 0.25;
    const double e = size - m;
    QPolygonF z;
    // Four points in this order draw a Z: along the top, diagonally down to the left, then along
    // the bottom.
    z << QPointF(m, m) << QPointF(e, m) << QPointF(m, e) << QPointF(e, e);
    p.drawPolyline(z);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 0, 0));
    // A red dot just above the top-right end of the stroke, 0.14 of the icon wide.
    p.drawEllipse(QRectF(e - size * 0.05, m - size * 0.17, size * 0.14, size * 0.14));
    return pixmap;
}

THelpProgKabel::THelpProgKabel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpProgKabel"));
    setWindowTitle(QStringLiteral("Kabelbelegung"));
    setFont(windowFont(14));
    setFixedSize(393, 238);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(6, 6, 381, 186);

    auto* title = label(frame, "Label1", "Belegung des Programmierkabels");
    title->setAutoFillBackground(true);
    title->setStyleSheet(QStringLiteral("background-color: #0000FF; color: #FFFFFF;"));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(1, 1, 379, 24);

    // Heading names as the controls are called; the rows carry no names.
    static const char* const headingNames[] = {"Label3", "Label20", "Label2", "Label21"};
    // Column positions and widths in the table's column order; 324 + 56 ends at 380, inside the
    // 381-wide frame.
    static const int columnX[] = {8, 122, 214, 324};
    static const int columnW[] = {112, 90, 108, 56};
    const auto& table = cableTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        for (std::size_t col = 0; col < 4; ++col) {
            // Only the heading labels get object names, so applyLanguage can find them; the pin
            // rows stay as built in both languages.
            QLabel* l = row == 0 ? label(frame, headingNames[col], table[row][col])
                                 : new QLabel(q(table[row][col]), frame);
            // Rows are 22 pixels apart starting at y 30, so the seventh row ends at 184, within
            // the frame's 186.
            l->setGeometry(columnX[col], 30 + static_cast<int>(row) * 22, columnW[col], 22);
        }
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    ok->setGeometry(156, 200, 81, 30);
    connect(ok, &QPushButton::clicked, this, [this] { BtnOkClick(); });
}

void THelpProgKabel::applyLanguage(Language language) {
    for (const Caption& c : cableHelpCaptions()) {
        const std::string* text = captionFor(c, language);
        if (!text) {
            return;
        }
        // The window's own caption is listed under the class name rather than under an object
        // name.
        if (c.control == "THelpProgKabel") {
            setWindowTitle(q(*text));
        } else if (auto* l = findChild<QLabel*>(q(c.control))) {
            l->setText(q(*text));
        }
    }
}

void THelpProgKabel::showEvent(QShowEvent* event) {
    // Centred on the screen rather than on the main window.
    if (const QScreen* s = screen()) {
        // Subtracting the local centre puts the window's middle on the centre of the screen's
        // available area.
        move(s->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void THelpProgKabel::BtnOkClick() {
    accept();
}

TFCopyRight::TFCopyRight(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FCopyRight"));
    setWindowTitle(QStringLiteral("Copyright"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(windowFont(14));
    setFixedSize(296, 289);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(2);
    panel->setGeometry(8, 8, 280, 232);

    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(programIcon(32));
    icon->setGeometry(16, 16, 32, 32);

    label(panel, "ProductName", "AVR - Programmer")->setGeometry(64, 22, 200, 22);
    label(panel, "Version", "Version")->setGeometry(64, 56, 70, 22);
    // Kept so setVersion can replace the placeholder after construction.
    LCrVers_ = label(panel, "LCrVers", "x.x");
    LCrVers_->setGeometry(134, 56, 120, 22);
    label(panel, "Comments", "Hergestellt von :")->setGeometry(16, 104, 250, 22);
    // The maker's three lines: who makes this program and what it is, not
    // a postal address, as the project has none to give.
    label(panel, "Maker", "ZEMBO-Projekt")->setGeometry(16, 134, 250, 22);
    label(panel, "Street", "Programm für die Boxen")->setGeometry(16, 160, 250, 22);
    label(panel, "Town", "ZEMBO2 und ZEMBO3")->setGeometry(16, 186, 250, 22);

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(108, 250, 81, 30);
    // OK closes the dialog with reject, the same result as dismissing it.
    connect(ok, &QPushButton::clicked, this, [this] { reject(); });
}

void TFCopyRight::setVersion(const std::string& version) {
    LCrVers_->setText(q(version));
}

}  // namespace zembo::ui
