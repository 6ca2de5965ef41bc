// The pairing QR code: what it encodes, read back by a real decoder, and how it is drawn.

#include "UiTestSupport.h"
#include "ui/QRCard.h"
#include "ui/QRCodeView.h"

#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace ParvoxLead;
using ParvoxTest::snapshot;

namespace {

// Draws pairing links through the card, the bare view and the static image function, then checks
// the result pixel by pixel and by having the external zbarimg program read the saved picture.
// snapshot() writes the PNG that decode() opens, so it has to run first under the same name. When
// decoding fails, decode() returns a reason in parentheses, so the comparison with the link fails
// and shows why.
const QString link = QStringLiteral(
    "parvox://pair?u=https%3A%2F%2Fmac-de-lea.tail1234.ts.net%3A8443&s=Zx81kPq0aLm3RtYv9WcE2u&n=Mac%20de%20L%C3%A9a");

// What zbarimg reads off a saved PNG, without its symbology prefix.
QString decode(const QString& png)
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        return QStringLiteral("(zbarimg missing)");
    QProcess process;
    process.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    // waitForFinished() also returns false if the program could not start, so that case, a timeout
    // and a non-zero exit share this path.
    if (!process.waitForFinished(ParvoxTest::scaledMs(20000)) || process.exitCode() != 0)
        return QStringLiteral("(not decoded: %1)").arg(QString::fromUtf8(process.readAllStandardError()));
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    // Drops just the one newline that ends the output; any other trailing character would still
    // break the exact comparison.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

bool onlyBlackAndWhite(const QImage& image, const QRect& area)
{
    // QRect's bottom() and right() are inclusive, hence <=: QRect(12, 12, 220, 220) covers pixels
    // 12 to 231.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The mask removes alpha, so only the colour is compared.
            const QRgb pixel = image.pixel(x, y) & 0xffffff;
            if (pixel != 0x000000 && pixel != 0xffffff)
                return false;
        }
    return true;
}

TEST(QRCodeTest, TheCardDecodesToTheExactLink)
{
    // The second text holds raw spaces, an accent and a dash, so non-ASCII characters must survive
    // the round trip too.
    const QString texts[] = {link, QStringLiteral("parvox://pair?u=https://mac.ts.net:8443&s=a+b/c==&n=Mac de Léa — bureau")};
    int i = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QRCard card(text);
        const QString name = QStringLiteral("qr-card-%1").arg(i++);
        const QImage image = snapshot(card, name);
        const QString png = ParvoxTest::artifactPath(name + QStringLiteral(".png"));
        EXPECT_EQ(image.size(), QSize(244, 244));
        EXPECT_EQ(decode(png), text);
        EXPECT_TRUE(onlyBlackAndWhite(image, QRect(12, 12, 220, 220)));
    }
}

TEST(QRCodeTest, LargerDrawingStaysSharpAndReadable)
{
    QWidget frame;
    frame.setAutoFillBackground(true);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame.setPalette(palette);
    frame.setFixedSize(760, 700);
    auto* view = new QRCodeView(link, &frame);
    view->setGeometry(30, 30, 700, 640); // wider than tall: drawn as a 640 square, centred
    const QImage image = snapshot(frame, QStringLiteral("qr-large"));
    EXPECT_EQ(decode(ParvoxTest::artifactPath(QStringLiteral("qr-large.png"))), link);

    const QImage code = QRCodeView::image(link);
    ASSERT_FALSE(code.isNull());
    // The left edge is 30 + 60 / 2 = 60, so the square spans x 60 to 699 inside a view spanning 30
    // to 729.
    const QRect drawn(30 + (700 - 640) / 2, 30, 640, 640);
    EXPECT_TRUE(onlyBlackAndWhite(image, drawn)); // nearest neighbour: no grey at module edges
    // Outside the square the view draws nothing.
    EXPECT_EQ(image.pixel(30 + 5, 300) & 0xffffff, 0xffffffu);
    EXPECT_EQ(image.pixel(730 - 5, 300) & 0xffffff, 0xffffffu);
    // Even the largest QR code, 177 modules wide, gets over 3 pixels per module here, so 2 pixels
    // in is still the first module.
    EXPECT_EQ(image.pixel(drawn.left() + 2, drawn.top() + 2) & 0xffffff, 0x000000u); // a finder pattern's corner
}

TEST(QRCodeTest, SameTextSameImageAtEveryRedraw)
{
    const QImage first = QRCodeView::image(link);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.width(), first.height());
    // For example, version 1 has 21 modules; the check holds only if the image has one pixel per
    // module and no margin.
    EXPECT_EQ((first.width() - 17) % 4, 0); // a QR code's side: 17 + 4 × version modules
    EXPECT_EQ(QRCodeView::image(link), first);

    QRCard card(link);
    const QImage once = snapshot(card, QStringLiteral("qr-card-redraw-1"));
    card.codeView()->repaint();
    const QImage twice = card.grab().toImage();
    EXPECT_EQ(once, twice);

    // Another text gives another code.
    EXPECT_NE(QRCodeView::image(link + QStringLiteral("x")), first);
}

TEST(QRCodeTest, TextThatCannotBeEncodedDrawsNothing)
{
    EXPECT_TRUE(QRCodeView::image(QString()).isNull());
    // Lowercase letters need byte mode, which holds at most 2953 bytes.
    EXPECT_TRUE(QRCodeView::image(QString(4000, QLatin1Char('a'))).isNull()); // beyond a QR code's capacity
    QRCard card(QString(4000, QLatin1Char('a')));
    const QImage image = snapshot(card, QStringLiteral("qr-card-too-long"));
    EXPECT_TRUE(onlyBlackAndWhite(image, QRect(12, 12, 220, 220)));
    EXPECT_EQ(image.pixel(122, 122) & 0xffffff, 0xffffffu);
    // A drawn code would also pass the black-and-white check, so black pixels are counted to prove
    // the area is blank.
    int dark = 0;
    for (int y = 12; y < 232; ++y)
        for (int x = 12; x < 232; ++x)
            dark += (image.pixel(x, y) & 0xffffff) == 0;
    EXPECT_EQ(dark, 0);
}

} // namespace
