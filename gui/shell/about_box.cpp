/*
 * Builds the about dialog: a white tool window holding the program's icon, its captions, version
 * and notice, two wrapped paragraphs and a clickable "&Close" label. Every position and size is
 * given in twips and turned into pixels through Twips. Each label is sized to its text and placed
 * at the larger of its twip position and just past the label before it, so larger desktop fonts
 * push later labels right or down. The window's size then follows from the rightmost and lowest
 * labels, and the dialog is placed at a fixed offset from its screen's corner.
 */
#include "gui/shell/about_box.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>
#include <functional>

#include "gui/app_icon.h"
#include "gui/app_info.h"
#include "gui/services.h"

namespace tavrin {

namespace {

// A label that acts on a click, and on its own mnemonic (Alt+C).
class ClickLabel : public QLabel {
  public:
    ClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick_(std::move(onClick)) {
        // With itself as buddy the label draws its mnemonic instead of the '&'.
        setBuddy(this);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left release inside the label acts, so pressing and then dragging off it cancels,
        // as with a button; other releases go on to QLabel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onClick_();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }
    bool event(QEvent* event) override {
        // The mnemonic that setBuddy registered arrives as a Shortcut event; returning true keeps
        // it from being handled again.
        if (event->type() == QEvent::Shortcut) {
            onClick_();
            return true;
        }
        return QLabel::event(event);
    }

  private:
    std::function<void()> onClick_;
};

// "MS Sans Serif" where it is installed, else the nearest sans font.
QFont CaptionFont(double points) {
    // When this family is missing, Qt's font matching falls back on the style hint set next.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

// The dialog owns and deletes each label; the object name is how tests find it.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

// CustomizeWindowHint turns off the default decorations, so the title bar shows only a title and a
// close button.
AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("frmAbout");
    setWindowTitle(tr("About Tavrin"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Without auto-fill the white Window colour would not be painted behind the labels.
    setAutoFillBackground(true);

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    // At 96 DPI, 480 twips is 480 × 96 / 1440 = 32 pixels.
    const int iconSize = Twips(this, 480);
    image->setPixmap(AppIcon().pixmap(iconSize, iconSize));
    image->setGeometry(Twips(this, 120), Twips(this, 120), iconSize, iconSize);

    QLabel* title = AddLabel(this, "Label1", tr("Tavrin - iPod Music Grabber"));
    title->setFont(CaptionFont(9.75));
    QLabel* createdBy = AddLabel(this, "Label3", tr("Created by:"));
    createdBy->setFont(CaptionFont(8.25));
    QLabel* maker = AddLabel(this, "Label4", tr("Orlune Tavrin contributors"));
    QLabel* versionCaption = AddLabel(this, "Label2", tr("Version:"));
    versionCaption->setFont(CaptionFont(8.25));
    QLabel* version = AddLabel(this, "lblVersion", QStringLiteral("0.0"));
    QLabel* notice = AddLabel(this, "Label8", tr("Copyright © 2026 Orlune Tavrin contributors"));
    QLabel* does = AddLabel(
        this, "Label5",
        tr("Orlune Tavrin is a easy to way to grab iPod music, without having to manually do it. "
           "This utility will let you rip either a single song, or the entire music collection of "
           "the iPod. This utility will not hurt your iPod in anyway, nor modify its database "
           "files or music."));
    QLabel* cannot = AddLabel(
        this, "Label6",
        tr("It lists the songs named by their ID3 tags, and brings in AAC, Apple Lossless and "
           "older MP3 songs named by their own tags or the iPod's database with one click. It "
           "can grab one song, any set of songs, or the entire collection, with its playlists."));
    auto* close = new ClickLabel(tr("&Close"), this, [this] { reject(); });
    close->setObjectName("Label7");

    version->setText(AppVersion());

    // Laid out in twips; where the desktop's fonts need more room than the
    // twips give, a label grows and what lies right of it or below it moves on,
    // so that no text is cut or overlaps another.
    const int gap = Twips(this, 60);
    auto atText = [](QLabel* label, int left, int top) {
        label->adjustSize();
        label->move(left, top);
    };
    atText(title, Twips(this, 720), Twips(this, 120));
    // geometry().bottom() is the last row inside the label, hence the +1. At 96 DPI, a title at
    // top 8 and 16 pixels high ends at 23, so this label starts at max(32, 24) = 32.
    atText(createdBy, Twips(this, 720), std::max(Twips(this, 480), title->geometry().bottom() + 1));
    atText(maker, std::max(Twips(this, 1800), createdBy->geometry().right() + 1 + gap),
           createdBy->y() + Twips(this, 15));
    // The version row goes below whichever is lower: the caption or the maker's name beside it.
    const int versionTop = std::max(
        {Twips(this, 720), createdBy->geometry().bottom() + 1, maker->geometry().bottom() + 1});
    atText(versionCaption, Twips(this, 720), versionTop);
    atText(version, std::max(Twips(this, 1440), versionCaption->geometry().right() + 1 + gap),
           versionTop);

    const int left = Twips(this, 240);
    const int noticeTop = std::max(Twips(this, 960), version->geometry().bottom() + 1 + gap);
    // The notice does not wrap, so its width grows with its text.
    notice->setGeometry(left, noticeTop, std::max(Twips(this, 3735), notice->sizeHint().width()),
                        std::max(Twips(this, 255), notice->sizeHint().height()));
    auto paragraph = [&](QLabel* label, int top) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const int width = Twips(this, 4335);
        // Word-wrapped, each paragraph has a fixed width, and its height follows from the text at
        // that width, but is never less than 975 twips.
        label->setGeometry(left, top, width,
                           std::max(Twips(this, 975), label->heightForWidth(width)));
    };
    paragraph(does, std::max(Twips(this, 1200), notice->geometry().bottom() + 1 + gap));
    // This uses the height of the first paragraph's text rather than its label, so a short text
    // brings the second paragraph up despite the 975-twip minimum.
    paragraph(cannot, std::max(Twips(this, 2280),
                               does->y() + does->heightForWidth(does->width()) + Twips(this, 105)));
    // The last paragraph's words may reach the right edge, so "&Close" sits
    // below its text.
    const int cannotText = cannot->y() + cannot->heightForWidth(cannot->width());
    close->setGeometry(Twips(this, 3600), std::max(Twips(this, 3120), cannotText + gap),
                       std::max(Twips(this, 1095), close->sizeHint().width()),
                       std::max(Twips(this, 255), close->sizeHint().height()));

    // The paragraphs are left out because they end at 240 + 4335 = 4575 twips, within the 4800
    // minimum.
    int width = Twips(this, 4800);
    for (QLabel* label : std::initializer_list<QLabel*>{title, maker, version, notice, close})
        width = std::max(width, label->geometry().right() + 1 + Twips(this, 120));
    // At 96 DPI the least height is (3510 − 300) × 96 / 1440 = 214 pixels.
    const int height = std::max(Twips(this, 3510) - Twips(this, 300),
                                close->geometry().bottom() + 1 + Twips(this, 120));
    resize(width, height);
    // The window cannot be shrunk below the size needed to show every label whole.
    setMinimumSize(width, height);

    // With no screen found, the dialog keeps the position Qt gives it. Otherwise it is placed 198
    // × 201 pixels from the screen's top left at 96 DPI.
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().topLeft() + QPoint(Twips(this, 2970), Twips(this, 3015)));
}

}  // namespace tavrin
