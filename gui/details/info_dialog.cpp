#include "gui/details/info_dialog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <algorithm>
#include <string>

#include "base/background_job.h"
#include "gui/app_icon.h"
#include "gui/services.h"

namespace tavrin {

namespace {

// The first of the families installed here, else what the desktop's font
// configuration gives for a sans-serif font.
QFont InstalledFont(const QStringList& families) {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    const QStringList installed = QFontDatabase::families();
    auto found = std::find_if(families.begin(), families.end(), [&](const QString& family) {
        return installed.contains(family, Qt::CaseInsensitive);
    });
    if (found != families.end()) {
        font.setFamily(*found);
    } else {
        QFont probe(QStringLiteral("sans-serif"));
        probe.setStyleHint(QFont::SansSerif);
        font.setFamily(QFontInfo(probe).family());
    }
    font.setPointSizeF(8.25);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

QPlainTextEdit* MakeTextBox(QWidget* parent, const char* name) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setFont(InfoDialog::TextBoxFont());
    // Locked: the text can be selected, copied and scrolled, never changed.
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

// The room a label needs for its text in its own font.
QSize TextSize(const QLabel* label) {
    const QFontMetrics metrics = label->fontMetrics();
    const QSize hint = label->sizeHint();
    return {std::max(hint.width(), metrics.horizontalAdvance(label->text())),
            std::max(hint.height(), metrics.height())};
}

}  // namespace

QFont InfoDialog::CaptionFont() {
    QFont font = InstalledFont({QStringLiteral("MS Sans Serif")});
    font.setBold(true);
    font.setUnderline(true);
    return font;
}

QFont InfoDialog::ValueFont() {
    return InstalledFont({QStringLiteral("Verdana")});
}

QFont InfoDialog::TextBoxFont() {
    return InstalledFont({QStringLiteral("MS Sans Serif")});
}

InfoDialog* InfoDialog::Open(const QString& path, QWidget* owner, SongDetailsReader read,
                             KnownFacts facts) {
    if (owner) {
        for (const InfoDialog* other : owner->findChildren<InfoDialog*>(Qt::FindDirectChildrenOnly))
            if (!other->IsFilled()) return nullptr;
    }
    auto* dialog = new InfoDialog(path, owner, std::move(read), std::move(facts));
    // One closed before its values came stays closed.
    const QMetaObject::Connection show =
        connect(dialog, &InfoDialog::Filled, dialog, &QWidget::show);
    connect(dialog, &QDialog::finished, dialog, [dialog, show] {
        disconnect(show);
        dialog->deleteLater();
    });
    return dialog;
}

InfoDialog::InfoDialog(const QString& path, QWidget* owner, SongDetailsReader read,
                       KnownFacts facts)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      path_(path) {
    setObjectName("frmInfo");
    setWindowTitle(tr("Get Info"));
    setWindowIcon(AppIcon());
    setModal(true);

    const QFont caption = CaptionFont();
    const QFont value = ValueFont();
    QPalette valuePalette = palette();
    valuePalette.setColor(QPalette::WindowText, QColor(128, 64, 64));
    const QString null = QStringLiteral("NULL");
    auto valueLabel = [&](const char* name) {
        QLabel* label = MakeLabel(this, name, null, value);
        label->setPalette(valuePalette);
        return label;
    };
    auto row = [&](const char* name, const QString& text, int top, int width, QLabel* v,
                   int valueLeft, int valueTop) {
        rows_.push_back(Row{MakeLabel(this, name, text, caption), v, nullptr, top, width, valueLeft,
                            valueTop - top});
    };
    // A caption with a text box 240 twips below it.
    auto boxRow = [&](const char* name, const QString& text, int top, int width,
                      QPlainTextEdit* box) {
        rows_.push_back(
            Row{MakeLabel(this, name, text, caption), nullptr, box, top, width, 0, 240});
    };
    lblArtist_ = valueLabel("lblArtist");
    lblTitle_ = valueLabel("lblTitle");
    lblAlbum_ = valueLabel("lblAlbum");
    lblGenre_ = valueLabel("lblGenre");
    lblTrack_ = valueLabel("lblTrack");
    lblYear_ = valueLabel("lblYear");
    lblLength_ = valueLabel("lblLength");
    lblBitrate_ = valueLabel("lblBitrate");
    lblCopyright_ = valueLabel("lblCopyright");
    txtComments_ = MakeTextBox(this, "txtComments");
    txtPath_ = MakeTextBox(this, "txtPath");
    // Positions in twips: caption top, caption width, value left, value top.
    row("Label2", tr("Artist:"), 120, 510, lblArtist_, 720, 120);
    row("Label1", tr("Title:"), 480, 450, lblTitle_, 720, 480);
    row("Label3", tr("Album:"), 840, 585, lblAlbum_, 840, 840);
    row("Label8", tr("Genre:"), 1200, 585, lblGenre_, 840, 1200);
    row("Label4", tr("Track #:"), 1560, 750, lblTrack_, 960, 1560);
    row("Label9", tr("Year:"), 1920, 465, lblYear_, 600, 1920);
    row("Label5", tr("Length:"), 2280, 660, lblLength_, 840, 2280);
    boxRow("Label11", tr("Comments:"), 2640, 930, txtComments_);
    row("Label7", tr("Bitrate:"), 3360, 630, lblBitrate_, 840, 3380);
    row("Label6", tr("Copyrighted:"), 3720, 1080, lblCopyright_, 1200, 3720);
    boxRow("Label10", tr("Path on iPod:"), 4080, 1170, txtPath_);
    if (facts.known) {
        // Below the path's box, which ends at 4815 twips.
        auto fact = [&](const char* name, const QString& text) {
            QLabel* label = valueLabel(name);
            label->setText(text);
            return label;
        };
        row("Label12", tr("Rating:"), 4920, 660, fact("lblRating", facts.rating), 960, 4920);
        row("Label13", tr("Plays:"), 5280, 600, fact("lblPlays", facts.plays), 960, 5280);
        row("Label14", tr("Date Added:"), 5640, 1080, fact("lblDateAdded", facts.dateAdded), 1320,
            5640);
    }

    if (!read) {
        read = [](const std::string& file, std::stop_token) { return ReadSongDetails(file); };
    }
    read_.Start(
        this,
        [read = std::move(read), file = path.toStdString()](std::stop_token stop, CallPulse&) {
            return read(file, stop);
        },
        [this](SongDetails details) { Fill(details); });
}

InfoDialog::~InfoDialog() {
    read_.Drop();
}

void InfoDialog::Fill(const SongDetails& details) {
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    lblArtist_->setText(text(details.Artist));
    lblTitle_->setText(text(details.Title));
    lblAlbum_->setText(text(details.Album));
    lblGenre_->setText(text(details.Genre));
    lblTrack_->setText(text(details.Track));
    lblYear_->setText(text(details.Year));
    lblLength_->setText(text(details.Length));
    txtComments_->setPlainText(text(details.Comment));
    lblBitrate_->setText(text(details.Bitrate));
    lblCopyright_->setText(text(details.Copyrighted));
    txtPath_->setPlainText(path_);
    QImage image;
    if (details.Picture) {
        const std::vector<std::uint8_t>& data = details.Picture->Data;
        image.loadFromData(data.data(), static_cast<int>(data.size()));
    }
    if (!image.isNull()) {
        // Made only for a song with a picture: the dialog of one without stays as it was.
        if (!imgPicture_) {
            imgPicture_ = new QLabel(this);
            imgPicture_->setObjectName("imgPicture");
        }
        // At most 3000 twips (200 pixels at 96 dpi) a side, as a cover is shown.
        const int side = Twips(this, 3000);
        if (image.width() > side || image.height() > side)
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        imgPicture_->setPixmap(QPixmap::fromImage(image));
        imgPicture_->resize(image.size());
        imgPicture_->show();
    }
    Layout();
    filled_ = true;
    emit Filled();
}

void InfoDialog::Layout() {
    // The layout is in twips; every label is as wide and tall as its text in
    // the font installed here. A value keeps its distance from a caption that
    // came out wider (at least 60 twips), the rows below move down where a row came out taller,
    // and the dialog widens for the widest label, up to the screen's width.
    const int left = Twips(this, 120);
    int shift = 0;   // how far the rows have moved down, in pixels
    int bottom = 0;  // the lowest edge so far
    int width = Twips(this, 4200);
    struct Placed {
        QLabel* label;
        int x, y;
        QSize size;
    };
    std::vector<Placed> placed;
    auto place = [&](QLabel* label, int x, int y) {
        const QSize size = TextSize(label);
        placed.push_back({label, x, y, size});
        width = std::max(width, x + size.width() + left);
        bottom = std::max(bottom, y + size.height());
        return size;
    };
    auto moveTo = [&](int twipsTop) {
        const int top = Twips(this, twipsTop) + shift;
        if (top >= bottom) return top;
        shift += bottom - top;
        return bottom;
    };
    struct Box {
        QPlainTextEdit* box;
        int y;
    };
    std::vector<Box> boxes;
    for (const Row& r : rows_) {
        const int top = moveTo(r.top);
        const QSize size = place(r.caption, left, top);
        if (r.value) {
            // The designed gap, but at least a narrow space: "Year:" and
            // "Copyrighted:" were drawn touching their values.
            const int gap = Twips(this, std::max(60, r.valueLeft - 120 - r.captionWidth));
            const int x = std::max(Twips(this, r.valueLeft), left + size.width() + gap);
            place(r.value, x, top + Twips(this, r.valueTopOffset));
        } else {
            const int boxTop = moveTo(r.top + r.valueTopOffset);
            boxes.push_back({r.box, boxTop});
            bottom = boxTop + Twips(this, 495);
        }
    }

    if (imgPicture_ && !imgPicture_->isHidden()) {
        // Under the fields, at their left edge, a row's gap below the last.
        const int top = bottom + Twips(this, 120);
        imgPicture_->move(left, top);
        width = std::max(width, left + imgPicture_->width() + left);
        bottom = top + imgPicture_->height();
    }

    int available = width;
    if (QScreen* screen = this->screen()) {
        available = screen->availableGeometry().width() - Twips(this, 240);
    }
    width = std::max(Twips(this, 4200), std::min(width, available));
    for (const Placed& p : placed) {
        int w = p.size.width();
        if (p.x + w + left > width) {
            // Longer than the screen allows: the label shows what fits and
            // keeps the whole text as its tip.
            w = std::max(0, width - left - p.x);
            const QString full = p.label->text();
            p.label->setToolTip(full);
            p.label->setText(p.label->fontMetrics().elidedText(full, Qt::ElideRight, w));
        }
        p.label->setGeometry(p.x, p.y, w, p.size.height());
    }
    // The text boxes keep their margins to the edges: 120 twips left, 105 right.
    for (const Box& b : boxes) {
        b.box->setGeometry(left, b.y, width - left - Twips(this, 105), Twips(this, 495));
    }
    setFixedSize(width, std::max(Twips(this, 4890) + shift, bottom + Twips(this, 75)));
    if (QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

}  // namespace tavrin
