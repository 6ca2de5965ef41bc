// The pairing column in its three forms, its request button and the model's error.

#include "model/Bundle.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "UiTestSupport.h"
#include "ui/PairingPanel.h"
#include "ui/ProminentButton.h"
#include "ui/QRCard.h"
#include "ui/QRCodeView.h"
#include "ui/StatusDot.h"

#include <QTest>

using namespace ParvoxLead;
using ParvoxTest::snapshot;

namespace {

// Checks the pairing column in the three forms that the model's pairing selects: a code with a
// link gives the QR card, a code without one gives the code alone, and no pairing gives the
// placeholder. The pairing comes from stage or from a canned answer to a click on the request
// button, and the panel is expected to follow each change without being rebuilt. Tests read back
// the form, the texts, the button and the error. The link below is shared, so that the QR content
// can be compared with exactly what was staged.
const QString link = QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac.tail1234.ts.net%3A8443&s=Zx81kPq0aLm&n=Mac%20de%20L%C3%A9a");

class PairingPanelTest : public ParvoxTest::UiTest {
protected:
    // The panel as the window shows it: on the window background, at the window's height.
    std::unique_ptr<PairingPanel> makePanel()
    {
        auto panel = std::make_unique<PairingPanel>(*model);
        // The same 520 as the main window, so the checks on the button's bottom edge hold for the
        // real layout.
        panel->setFixedHeight(520);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        // The theme colour is resolved against the panel's own palette and stored in the Window
        // role, which the automatic fill above paints. The palette is a copy, so it takes effect
        // only once it is set back.
        palette.setColor(QPalette::Window, ParvoxKit::Theme::background().resolve(palette));
        panel->setPalette(palette);
        return panel;
    }
};

TEST_F(PairingPanelTest, FormAShowsTheQRCardTheCodeAndTheValidity)
{
    stage->embedded();
    // The link is what selects the QR form; the same pairing without it gives the code-only form.
    stage->pairing(Pairing{QStringLiteral("K7Q2M9"), link, QStringLiteral("2025-06-18T12:05:00.000Z")});
    auto panel = makePanel();
    const QImage image = snapshot(*panel, QStringLiteral("pairing-form-a"));

    EXPECT_EQ(panel->form(), PairingPanel::Form::qr);
    // card() is null in the other two forms, so going on after a failure here would crash.
    ASSERT_TRUE(panel->card());
    EXPECT_EQ(panel->card()->size(), QSize(244, 244));
    // A white margin of 12 on each side of the 220 code makes up the card: 12 + 220 + 12 = 244.
    EXPECT_EQ(panel->card()->codeView()->geometry(), QRect(12, 12, 220, 220));
    // The QR holds the link and not the short code, which is shown apart for typing.
    EXPECT_EQ(panel->card()->codeView()->text(), link);
    EXPECT_EQ(panel->card()->accessibleName(), QStringLiteral("QR d’appairage"));
    EXPECT_EQ(panel->codeText(), QStringLiteral("K7Q2M9"));
    const QStringList texts = panel->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Appairer un iPhone")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Scannez ce QR dans l’app ") + ParvoxLead::Bundle::displayName() + QStringLiteral(" sur l’iPhone.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ou saisissez le code")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Valable 5 minutes, une seule fois.")));
    EXPECT_EQ(panel->requestButton()->text(), QStringLiteral("Nouveau QR"));
    EXPECT_EQ(panel->statusDot()->displayedText(), QStringLiteral("Serveur intégré actif"));
    EXPECT_TRUE(panel->shownError().isEmpty());

    // The card is centred in the column, white with rounded corners.
    const QRect card(panel->card()->mapTo(panel.get(), QPoint(0, 0)), panel->card()->size());
    EXPECT_EQ(card.left(), (panel->width() - card.width()) / 2);
    // Six pixels in from the left edge lies inside the 12-pixel margin, and mid-height keeps clear
    // of the rounded corners, so neither the code nor the background can be hit.
    EXPECT_EQ(image.pixelColor(card.left() + 6, card.center().y()).rgb(), QColor(Qt::white).rgb());
    // The button runs across the whole column.
    EXPECT_EQ(panel->requestButton()->width(), PairingPanel::columnWidth);
    // Everything fits in the window's height.
    EXPECT_LE(panel->requestButton()->geometry().bottom(), 520 - PairingPanel::padding);
}

TEST_F(PairingPanelTest, FormBAsksForThePublicAddressAndShowsTheCode)
{
    // std::nullopt in place of the link: the server gave a code but no address to put in a QR.
    stage->pairing(Pairing{QStringLiteral("48213"), std::nullopt, QStringLiteral("2025-06-18T12:05:00.000Z")});
    auto panel = makePanel();
    snapshot(*panel, QStringLiteral("pairing-form-b"));

    EXPECT_EQ(panel->form(), PairingPanel::Form::codeOnly);
    EXPECT_FALSE(panel->card());
    EXPECT_EQ(panel->codeText(), QStringLiteral("48213"));
    const QStringList texts = panel->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Pas de QR : ajoutez PARVOX_PUBLIC_URL (l’adresse Tailscale du Mac) à la config.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ou saisissez le code")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Valable 5 minutes, une seule fois.")));
    // The invitation to scan must go along with the card, while the code's own lines stay.
    EXPECT_FALSE(texts.contains(QStringLiteral("Scannez ce QR dans l’app ") + ParvoxLead::Bundle::displayName() + QStringLiteral(" sur l’iPhone.")));
    EXPECT_EQ(panel->requestButton()->text(), QStringLiteral("Nouveau QR"));
}

TEST_F(PairingPanelTest, FormCIsAPlaceholderCentredInTheColumn)
{
    // Nothing is staged, so the model has no pairing and its server state is still the first one,
    // hence the starting text in the dot.
    auto panel = makePanel();
    snapshot(*panel, QStringLiteral("pairing-form-c"));

    EXPECT_EQ(panel->form(), PairingPanel::Form::placeholder);
    EXPECT_FALSE(panel->card());
    EXPECT_TRUE(panel->codeText().isEmpty());
    const QStringList texts = panel->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Le QR relie un iPhone à ce Mac par Tailscale.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Ou saisissez le code")));
    EXPECT_EQ(panel->requestButton()->text(), QStringLiteral("Afficher le QR"));
    EXPECT_EQ(panel->statusDot()->displayedText(), QStringLiteral("Démarrage…"));
    // The flexible spaces push the button to the bottom of the column.
    EXPECT_EQ(panel->requestButton()->geometry().bottom(), 520 - PairingPanel::padding - 1);
}

TEST_F(PairingPanelTest, ButtonAsksForACodePerClickAndAFailureKeepsTheOldOne)
{
    stage->pairing(Pairing{QStringLiteral("K7Q2M9"), link, QStringLiteral("2025-06-18T12:05:00.000Z")});
    // Set after the staged pairing, because staging makes a request to this same address; the
    // failure is meant for the clicks alone.
    server.route("POST", "/internal/pairing-code",
                 ParvoxTest::FakeResponse::json(500, R"({"error":{"message":"Le serveur ne répond plus."}})"));
    auto panel = makePanel();
    panel->show();
    // The later counts are taken relative to this value, so they do not depend on how many
    // requests the stage made.
    const int before = requestsTo("POST", "/internal/pairing-code"); // the stage's own

    QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
    QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->requestButton()->isEnabled()); // never disabled while a request runs
    // Waiting for at least two and then checking for exactly two catches a surplus request, which
    // a wait for equality could step over.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return requestsTo("POST", "/internal/pairing-code") >= before + 2; }));
    // Both requests can be counted before either answer is handled, so the error has its own wait.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !panel->shownError().isEmpty(); }));
    EXPECT_EQ(requestsTo("POST", "/internal/pairing-code"), before + 2) << "one request a click";

    // The text is the error.message of the JSON body, not the status code.
    EXPECT_EQ(panel->shownError(), QStringLiteral("Le serveur ne répond plus."));
    // A failed request leaves the old pairing in the model, so form, code and QR are unchanged
    // beside the error.
    EXPECT_EQ(panel->form(), PairingPanel::Form::qr);
    EXPECT_EQ(panel->codeText(), QStringLiteral("K7Q2M9"));
    EXPECT_EQ(panel->card()->codeView()->text(), link);
    snapshot(*panel, QStringLiteral("pairing-form-a-error"));
    // The error line takes up height. The button must still be inside the 520, but unlike in the
    // form without an error it may reach into the bottom padding.
    EXPECT_LE(panel->requestButton()->geometry().bottom(), 520);
}

TEST_F(PairingPanelTest, ANewCodeReplacesTheQRAndTheFormFollowsThePairing)
{
    // Built while the model has no pairing, so the panel starts as a placeholder and must change
    // form by itself when the answer arrives.
    auto panel = makePanel();
    server.route("POST", "/internal/pairing-code",
                 ParvoxTest::FakeResponse::json(200, R"({"code":"NEW123","url":"parvox://pair?u=new","expires":"2025-06-18T12:10:00.000Z"})"));
    QTest::mouseClick(panel->requestButton(), Qt::LeftButton);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return panel->form() == PairingPanel::Form::qr; }));
    EXPECT_EQ(panel->codeText(), QStringLiteral("NEW123"));
    // The code and the link both come from the new answer; a card left over from an earlier
    // pairing would still hold another text.
    EXPECT_EQ(panel->card()->codeView()->text(), QStringLiteral("parvox://pair?u=new"));

    stage->pairing(Pairing{QStringLiteral("NOURL1"), std::nullopt, QStringLiteral("2025-06-18T12:10:00.000Z")});
    // Read without a wait: once stage returns, the panel has already followed the model.
    EXPECT_EQ(panel->form(), PairingPanel::Form::codeOnly);
    // Losing the pairing brings the placeholder back, and the button's label returns to its first
    // wording.
    stage->pairing(std::nullopt);
    EXPECT_EQ(panel->form(), PairingPanel::Form::placeholder);
    EXPECT_EQ(panel->requestButton()->text(), QStringLiteral("Afficher le QR"));

    // The error comes and goes with the model's.
    stage->actionError(QStringLiteral("Serveur injoignable."));
    EXPECT_EQ(panel->shownError(), QStringLiteral("Serveur injoignable."));
    snapshot(*panel, QStringLiteral("pairing-form-c-error"));
    stage->noError();
    // An empty string means that no error is shown, so clearing it in the model must empty the
    // panel's text too.
    EXPECT_TRUE(panel->shownError().isEmpty());
}

} // namespace
