/*
 * Builds the fuse and lock-bit dialog: one column per fuse byte of the job's processor, each with
 * a hex field and a check box per named bit, above a status line and the Read, Write and Exit
 * buttons. FuseBitsModel holds all values. Every edit goes into the model, and showValues then
 * redraws all widgets from it and marks what differs from the chip. Showing the dialog resets the
 * model and rebuilds the columns; hiding it drops the status sink. Read and Write run through
 * runGuarded, which blocks re-entry, holds the busy scope and refreshes the widgets afterwards.
 */
#include "ui/fuse_bits_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <iterator>

#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "ui/command_window_support.h"
#include "ui/fuse_bits_texts.h"
#include "ui/help_windows.h"
#include "ui/program_session.h"

namespace zembo::ui {

namespace {

// Layout in pixels: four columns 204 wide with 10 between them start at x 16 and end at 862,
// inside the 880-wide window.
constexpr int kWidth = 880;
constexpr int kColumnX = 16;
constexpr int kColumnY = 52;
constexpr int kColumnWidth = 204;
constexpr int kColumnGap = 10;
constexpr int kColumnHeight = 356;
constexpr int kBoxY = 76;
constexpr int kBoxStep = 34;

// These are the object names the captions table uses for the column titles.
const char* titleName(FuseByte byte) {
    switch (byte) {
        case FuseByte::Low:
            return "LLow";
        case FuseByte::High:
            return "LHigh";
        case FuseByte::Extended:
            return "LExt";
        case FuseByte::Lock:
            return "LLock";
    }
    return "";
}

const char* editName(FuseByte byte) {
    switch (byte) {
        case FuseByte::Low:
            return "EdLow";
        case FuseByte::High:
            return "EdHigh";
        case FuseByte::Extended:
            return "EdExt";
        case FuseByte::Lock:
            return "EdLock";
    }
    return "";
}

// A changed bit or byte is painted like a highlighter; the property lets a
// test ask without parsing colours.
void markChanged(QWidget& w, bool on) {
    // Returns early when both the property and the presence of a style sheet already match, so a
    // full redraw does not reset style and font on untouched widgets.
    if (w.property("changed").toBool() == on && !w.styleSheet().isEmpty() == on) {
        return;
    }
    w.setProperty("changed", on);
    // The font is taken before the style sheet changes so it can be put back afterwards.
    const QFont font = w.font();
    w.setStyleSheet(on ? QStringLiteral("background-color: #FFD75E;") : QString());
    // A style sheet drops the inherited font; give it back.
    w.setFont(font);
}

}  // namespace

TFuseBits::TFuseBits(ProgramSession& session, QtUserPort& ui, QWidget* parent)
    : CommandDialog(parent), session_(session), ui_(ui) {
    setObjectName(QStringLiteral("FuseBits"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(windowFont(15));
    setFixedSize(kWidth, 552);

    auto* prozCaption = new QLabel(this);
    prozCaption->setObjectName(QStringLiteral("LProzCaption"));
    prozCaption->setGeometry(kColumnX, 12, 150, 28);
    auto* colon = new QLabel(QStringLiteral(":"), this);
    colon->setGeometry(kColumnX + 150, 12, 10, 28);
    LProz = new QLabel(this);
    LProz->setObjectName(QStringLiteral("LProz"));
    LProz->setTextFormat(Qt::PlainText);
    LProz->setGeometry(kColumnX + 166, 12, 500, 28);

    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("LHint"));
    hint->setGeometry(kColumnX, kColumnY + kColumnHeight + 8, kWidth - 2 * kColumnX, 26);

    LInfo = new QLabel(this);
    LInfo->setObjectName(QStringLiteral("LInfo"));
    LInfo->setTextFormat(Qt::PlainText);
    LInfo->setWordWrap(true);
    LInfo->setGeometry(kColumnX, kColumnY + kColumnHeight + 38, kWidth - 2 * kColumnX, 48);

    // Each button is wired to a member handler through a pointer to member, so all three share one
    // layout call.
    auto button = [this](const char* name, int x, void (TFuseBits::*handler)()) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 500, 200, 38);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    BtnLesen = button("BtnLesen", kColumnX, &TFuseBits::BtnLesenClick);
    BtnSchreiben = button("BtnSchreiben", kColumnX + 216, &TFuseBits::BtnSchreibenClick);
    // Exit sits at the right edge: 880 - 16 - 200 = 664.
    BtnBeenden = button("BtnBeenden", kWidth - kColumnX - 200, &TFuseBits::BtnBeendenClick);

    applyLanguage(Language::German);
}

TFuseBits::~TFuseBits() = default;

void TFuseBits::applyLanguage(Language language) {
    // Other languages are ignored, so language_ only ever holds German or English.
    if (language != Language::German && language != Language::English) {
        return;
    }
    // Kept so buildColumns can caption the titles it creates later.
    language_ = language;
    applyCaptions(*this, "TFuseBits", fuseBitsCaptions(), language);
}

void TFuseBits::showEvent(QShowEvent* event) {
    // FormShow runs after the base class has handled the event, so every show starts from a fresh
    // model.
    CommandDialog::showEvent(event);
    FormShow();
}

void TFuseBits::hideEvent(QHideEvent* event) {
    // The status sink lives only while the dialog is visible; installSinks makes it again on the
    // next show or command.
    sinks_.reset();
    CommandDialog::hideEvent(event);
}

void TFuseBits::installSinks() {
    // A second call would register the sinks again; the existing scope is kept instead.
    if (sinks_) {
        return;
    }
    QtUserPort::Sinks s;
    s.status = [this](const std::string& text, ops::StatusLook look) {
        showStatus(*LInfo, text, look);
    };
    sinks_ = std::make_unique<SinkScope>(ui_, std::move(s));
}

void TFuseBits::FormShow() {
    installSinks();
    LProz->setText(qs(processorName(session_.job.processor)));
    // setChip clears both copies, so values from an earlier opening or another processor are
    // forgotten until Read.
    model_.setChip(chipMemories(session_.job.processor));
    // The columns must exist for the new chip before showValues walks them.
    buildColumns();
    showValues();
    if (!model_.chip()) {
        // The classic chips and the generic CPUs have no such bytes here.
        showStatus(*LInfo, say(session_.settings.language, Msg::MemClassicOnly),
                   ops::StatusLook::RedText);
    } else {
        showStatus(*LInfo, say(session_.settings.language, Msg::FuseNotRead),
                   ops::StatusLook::Normal);
    }
    runningChanged();
}

void TFuseBits::buildColumns() {
    // Each frame owns its title, field and boxes as Qt children, so deleting the frame removes the
    // whole column.
    for (Column& c : columns_) {
        delete c.frame;
    }
    columns_.clear();
    const std::vector<FuseByte> bytes = model_.bytes();
    // bytes() is empty without a chip, so model_.chip() below is dereferenced only when a chip is
    // set.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const FuseByte byte = bytes[i];
        Column column{byte, new QFrame(this), nullptr, {}};
        QFrame* frame = column.frame;
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setGeometry(kColumnX + static_cast<int>(i) * (kColumnWidth + kColumnGap), kColumnY,
                           kColumnWidth, kColumnHeight);

        auto* title = new QLabel(frame);
        title->setObjectName(QString::fromLatin1(titleName(byte)));
        title->setAlignment(Qt::AlignCenter);
        title->setGeometry(4, 6, kColumnWidth - 8, 26);

        auto* hex = new QLabel(QStringLiteral("Hex"), frame);
        hex->setGeometry(12, 38, 50, 28);
        column.edit = new QLineEdit(frame);
        column.edit->setObjectName(QString::fromLatin1(editName(byte)));
        column.edit->setMaxLength(2);
        column.edit->setAlignment(Qt::AlignCenter);
        // The validator allows zero to two hex digits, so an emptied field is accepted while
        // typing.
        column.edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), column.edit));
        column.edit->setGeometry(68, 38, 60, 28);
        QLineEdit* edit = column.edit;
        // textEdited is not emitted by setText, so the rewrites in showValues do not loop back
        // here.
        connect(edit, &QLineEdit::textEdited, this, [this, byte, edit](const QString& text) {
            // Empty text does not parse and leaves the model as it was; editingFinished then puts
            // the model's value back. Passing the edit keeps showValues from overwriting what is
            // being typed, so "F" stays "F" while the model holds 0x0F.
            if (const auto value = parseHexByte(text.toStdString())) {
                model_.setShown(byte, *value);
                showValues(edit);
                userChanged();
            }
        });
        connect(edit, &QLineEdit::editingFinished, this, [this] { showValues(); });

        // Bit 7 at the top, as the data sheets draw the bytes.
        const auto bits = bitsOf(*model_.chip(), byte);
        int y = kBoxY;
        // The bits are walked in reverse so the last entry goes at the top; each box sits 34
        // pixels below the one before.
        for (auto it = bits.rbegin(); it != bits.rend(); ++it) {
            const FuseBit* bit = &*it;
            auto* box = new QCheckBox(QString::fromLatin1(bit->name), frame);
            box->setObjectName(QStringLiteral("Ch") + QString::fromLatin1(bit->name));
            box->setGeometry(12, y, kColumnWidth - 24, 30);
            // clicked, unlike toggled, is not emitted by setChecked, so showValues can set the
            // boxes without calling back into the model.
            connect(box, &QCheckBox::clicked, this, [this, bit](bool on) {
                model_.setProgrammed(*bit, on);
                showValues();
                userChanged();
            });
            column.boxes.emplace_back(bit, box);
            y += kBoxStep;
        }
        // Children added to an already visible dialog stay hidden until shown, hence the explicit
        // show.
        frame->show();
        columns_.push_back(std::move(column));
    }
    // The titles are new: label them in the window's language.
    applyCaptions(*this, "TFuseBits", fuseBitsCaptions(), language_);
}

void TFuseBits::showValues(const QLineEdit* typing) {
    for (Column& c : columns_) {
        const auto& value = model_.shown(c.byte);
        if (c.edit != typing) {
            // A byte not read yet shows an empty field.
            c.edit->setText(value ? qs(hexByte(*value)) : QString());
        }
        markChanged(*c.edit, model_.changed(c.byte));
        for (auto& [bit, box] : c.boxes) {
            box->setChecked(model_.programmed(*bit));
            markChanged(*box, model_.changed(*bit));
        }
    }
    // Enablement depends on the values just shown; for example, Write turns on with the first
    // change.
    runningChanged();
}

void TFuseBits::userChanged() {
    // Nothing new is said when an edit brings every byte back to the chip's value; the earlier
    // text stays.
    if (model_.hasChanges()) {
        showStatus(*LInfo, say(session_.settings.language, Msg::FuseChanged),
                   ops::StatusLook::Normal);
    }
}

void TFuseBits::runningChanged() {
    const bool idle = !running();
    const bool chip = model_.chip() != nullptr;
    BtnLesen->setEnabled(idle && chip);
    // Write needs at least one byte that differs from the chip.
    BtnSchreiben->setEnabled(idle && chip && model_.hasChanges());
    BtnBeenden->setEnabled(idle);
    for (Column& c : columns_) {
        // The field and boxes of a byte not read yet stay disabled, since the model drops edits to
        // such a byte.
        const bool known = idle && model_.shown(c.byte).has_value();
        c.edit->setEnabled(known);
        for (auto& entry : c.boxes) {
            entry.second->setEnabled(known);
        }
    }
}

void TFuseBits::runGuarded(const std::function<void()>& command) {
    // Does nothing while a command runs or when the processor has no fuse bytes here.
    if (running() || !model_.chip()) {
        return;
    }
    // The sinks may be gone if the dialog was hidden; the command's status reports need them in
    // place.
    installSinks();
    setRunning(true);
    {
        // The command keeps the box to itself; so must the main window.
        BusyScope busy(ui_);
        command();
    }
    // The busy scope has ended before running is cleared; the widgets are then redrawn from
    // whatever the command put into the model.
    setRunning(false);
    showValues();
}

void TFuseBits::BtnLesenClick() {
    runGuarded([this] {
        ops::OpContext ctx = commandContext(session_, ui_);
        const ops::FusesReadResult r =
            ops::fusesReadCommand(ctx, session_.job.processor, session_.identity);
        // On any other status the model keeps its previous values.
        if (r.status == ops::CommandStatus::Ok) {
            model_.setRead(r.values);
        }
    });
}

void TFuseBits::BtnSchreibenClick() {
    runGuarded([this] {
        // wanted holds only the bytes that differ, so bytes the user left alone are not written.
        const ops::FuseSet wanted = model_.changes();
        if (!model_.hasChanges()) {
            return;
        }
        ops::OpContext ctx = commandContext(session_, ui_);
        const ops::FusesWriteResult r =
            ops::fusesWriteCommand(ctx, session_.job.processor, session_.identity, wanted);
        // What the chip said afterwards is what it holds now; a byte that
        // did not take stays marked against it.
        model_.setReadBack(r.after, r.status == ops::CommandStatus::Ok);
    });
}

}  // namespace zembo::ui
