// The app's display name from its bundle, and the kit's symbol layer and text styles.

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Symbols.h"
#include "ParvoxKit/Widgets/Typography.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ParvoxKit;
namespace Bundle = ParvoxLead::Bundle;

namespace {

// Checks two layers the views rest on. The display name is read from an Info.json written to a
// temporary directory, which the fixture hands to Bundle; the symbols are rendered to pixels and
// inspected there; the text styles are measured against the application font. The resources
// directory and the application font belong to the whole process, so the tests that change them
// put them back. The symbol and typography tests need no fixture.
class BrandTest : public ::testing::Test {
protected:
    // Runs before the temporary directory is deleted, so Bundle is not left pointing at a removed
    // path when the next test starts.
    void TearDown() override { Bundle::setResourcesDirectory({}); }

    // Truncate matters when a test writes twice: a shorter text would otherwise keep the tail of
    // the longer one. The file is closed before Bundle gets the directory, so the whole text is on
    // disk by then. A failed ASSERT here leaves this helper, not the calling test.
    void writeInfo(const QByteArray& json)
    {
        QFile file(dir.path() + QStringLiteral("/Info.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        Bundle::setResourcesDirectory(dir.path());
    }

    QTemporaryDir dir;
};

// An empty string is still a text and is kept as the name. A number, null, an array, an absent key
// or malformed JSON gives the built-in name instead.
TEST_F(BrandTest, NameComesFromInfoWhenItIsAText)
{
    const struct {
        const char* info;
        const char* expected;
    } cases[] = {
        {R"({"CFBundleDisplayName": "Parvox Maison"})", "Parvox Maison"},
        {R"({"CFBundleDisplayName": ""})", ""},
        {R"({"CFBundleDisplayName": 42})", "ParvoxLead"},
        {R"({"CFBundleDisplayName": null})", "ParvoxLead"},
        {R"({"CFBundleDisplayName": ["Parvox"]})", "ParvoxLead"},
        {R"({"ParvoxPushURL": "https://relay.example"})", "ParvoxLead"},
        {"not json", "ParvoxLead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        writeInfo(c.info);
        EXPECT_EQ(Bundle::displayName(), QString::fromUtf8(c.expected));
    }
}

TEST_F(BrandTest, NameIsReadAfreshAndFallsBackWithoutABundle)
{
    writeInfo(R"({"CFBundleDisplayName": "Avant"})");
    EXPECT_EQ(Bundle::displayName(), QStringLiteral("Avant"));
    // Same path, new content: a name cached by directory would still read "Avant".
    writeInfo(R"({"CFBundleDisplayName": "Après"})");
    EXPECT_EQ(Bundle::displayName(), QStringLiteral("Après"));
    Bundle::setResourcesDirectory(dir.path() + QStringLiteral("/missing"));
    EXPECT_EQ(Bundle::displayName(), QStringLiteral("ParvoxLead"));
}

TEST(SymbolsTest, EveryNameTheViewsUseHasAnIcon)
{
    for (const char* name : {"mic.fill", "mic.slash", "qrcode", "slider.horizontal.3", "applewatch", "iphone", "waveform",
                             "lock.fill", "speaker.wave.3.fill", "hand.tap.fill", "sparkles", "person.fill", "play.fill",
                             "clock"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(name)));
        EXPECT_FALSE(Symbols::pixmap(QString::fromLatin1(name), Qt::black, QSize(16, 16)).isNull());
        EXPECT_FALSE(Symbols::icon(QString::fromLatin1(name), Qt::black).isNull());
    }
    EXPECT_FALSE(Symbols::has(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(Symbols::has(QString()));
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::black, QSize(16, 16)).isNull());
}

TEST(SymbolsTest, TintKeepsTheShapeAndTakesTheColour)
{
    const QColor tint(255, 59, 48, 140);
    // 32 by 32 at a device pixel ratio of 2 gives 64 by 64 real pixels, 4096 to sort below.
    const QImage image = Symbols::pixmap(QStringLiteral("mic.fill"), tint, QSize(32, 32), 2.0).toImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    int opaque = 0, clear = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully clear pixels and those with exactly the tint's alpha, 140, are counted.
            // The antialiased edge lies between the two and is passed over, as its colour is too
            // coarse to compare.
            if (pixel.alpha() == 0) {
                ++clear;
            } else if (pixel.alpha() == tint.alpha()) {
                ++opaque;
                // Premultiplied storage rounds by a unit or two.
                EXPECT_NEAR(pixel.red(), tint.red(), 2);
                EXPECT_NEAR(pixel.green(), tint.green(), 2);
                EXPECT_NEAR(pixel.blue(), tint.blue(), 2);
            }
        }
    EXPECT_GT(opaque, 300); // the microphone's body
    EXPECT_GT(clear, 1000); // around it
    image.save(ParvoxTest::artifactPath(QStringLiteral("symbol-mic-fill-tinted.png")));
}

TEST(SymbolsTest, PaintKeepsTheAspectRatioCentred)
{
    QImage canvas(60, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which ends painting before the pixels are read.
        QPainter painter(&canvas);
        Symbols::paint(painter, QStringLiteral("lock.fill"), Qt::black, QRectF(0, 0, 60, 20));
    }
    // A square icon in a wide box: the sides stay empty.
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(canvas.pixelColor(5, y).alpha(), 0);
        EXPECT_EQ(canvas.pixelColor(55, y).alpha(), 0);
    }
    int inked = 0;
    // A 20-high square centred in a width of 60 starts at (60 - 20) / 2 = 20, so its ink belongs
    // in columns 20 to 39. Columns 5 and 55, checked above, lie well inside the empty sides.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            inked += canvas.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(inked, 50);
}

TEST(TypographyTest, StylesScaleTheApplicationFont)
{
    const QFont app = QApplication::font();
    const qreal base = app.pointSizeF();
    // pointSizeF() is -1 for a font set in pixels, and the comparisons below would then mean
    // nothing.
    ASSERT_GT(base, 0);
    EXPECT_EQ(Typography::font(TextStyle::body).pointSizeF(), base);
    EXPECT_EQ(Typography::font(TextStyle::body).family(), app.family());
    EXPECT_EQ(Typography::font(TextStyle::headline).pointSizeF(), base);
    EXPECT_EQ(Typography::font(TextStyle::headline).weight(), QFont::DemiBold);
    EXPECT_EQ(Typography::font(TextStyle::body).weight(), QFont::Normal);
    EXPECT_EQ(Typography::font(TextStyle::caption, QFont::DemiBold).weight(), QFont::DemiBold);

    // Strictly ordered where the hierarchy says so.
    const auto size = [](TextStyle s) { return Typography::font(s).pointSizeF(); };
    EXPECT_GT(size(TextStyle::title3), size(TextStyle::body));
    EXPECT_GT(size(TextStyle::body), size(TextStyle::callout));
    EXPECT_GT(size(TextStyle::callout), size(TextStyle::subheadline));
    EXPECT_GT(size(TextStyle::subheadline), size(TextStyle::footnote));
    // Footnote and caption may share a size; the neighbouring steps must differ.
    EXPECT_GE(size(TextStyle::footnote), size(TextStyle::caption));
    EXPECT_GT(size(TextStyle::caption), size(TextStyle::caption2));

    // A larger desktop font makes every style larger.
    QFont bigger = app;
    bigger.setPointSizeF(base * 2);
    QApplication::setFont(bigger);
    // The style is derived from the application font at the time of the call: with a base of 10,
    // the caption becomes 20 times its scale.
    EXPECT_DOUBLE_EQ(Typography::font(TextStyle::caption).pointSizeF(), base * 2 * Typography::scale(TextStyle::caption));
    // Put back by hand, since the application font would otherwise stay doubled for the tests that
    // follow.
    QApplication::setFont(app);
}

TEST(TypographyTest, SystemFontIsAnAbsoluteSize)
{
    const QFont code = Typography::systemFont(30, QFont::Bold, true);
    // pixelSize() is -1 for a font set in points, so this also proves that the size was given in
    // pixels.
    EXPECT_EQ(code.pixelSize(), 30);
    EXPECT_EQ(code.weight(), QFont::Bold);
    EXPECT_TRUE(QFontInfo(code).fixedPitch());
    EXPECT_FALSE(QFontInfo(Typography::systemFont(64)).fixedPitch());
}

} // namespace
