// The headers of the tray panel and the pairing column: the fixed titles keep their full width
// whatever the state text; the state text takes the cut, on one line.

#include "model/Bundle.h"
#include "UiTestSupport.h"
#include "ui/MenuContent.h"
#include "ui/PairingPanel.h"
#include "ui/StatusDot.h"
#include "ui/TextLabel.h"

using namespace ParvoxLead;
using ParvoxTest::snapshot;

namespace {

// Takes a single model through four server states and, in each one, builds a new tray menu and a
// new pairing panel on it. Both go through the same check, which compares the rectangles of the
// title and the state dot with the last pixel column inside the padding. The stage is not reset
// between states, so each state starts from what the one before it left behind and the table order
// matters.
class HeaderTest : public ParvoxTest::UiTest {};

// One model through its states, in an order it can take them.
const struct {
    const char* name;
    void (*reach)(ParvoxTest::ModelStage&);
    std::optional<bool> cut; // nullopt: fits one header, not the other
} kStates[] = {
    {"active", [](ParvoxTest::ModelStage& s) { s.embedded(); }, false},
    {"restarting", [](ParvoxTest::ModelStage& s) { s.serverDies(); }, std::nullopt},
    {"missing", [](ParvoxTest::ModelStage& s) { s.nodeMissing(); }, true},
    {"foreign-port", [](ParvoxTest::ModelStage& s) { s.foreignPort(); }, true},
};

void expectHeader(const TextLabel& title, const StatusDot& dot, const QString& titleText, std::optional<bool> cut,
                  int rightEdge)
{
    EXPECT_EQ(title.text(), titleText);
    EXPECT_GE(title.width(), title.sizeHint().width()) << "the title keeps its natural width";
    EXPECT_EQ(title.displayedText(), titleText);
    EXPECT_EQ(dot.height(), dot.sizeHint().height()) << "one line";
    EXPECT_LE(dot.geometry().right(), rightEdge) << "the state text stays inside";
    EXPECT_GT(dot.geometry().left(), title.geometry().right()) << "side by side, no overlap";
    const QString full = StatusDot::text(dot.state());
    const bool wasCut = dot.displayedText() != full;
    // This asks whether an expectation exists, not whether it is true. With nullopt the two
    // headers may differ, and the checks below still hold the text to its geometry.
    if (cut)
        EXPECT_EQ(wasCut, *cut);
    if (wasCut) {
        EXPECT_TRUE(dot.displayedText().endsWith(QChar(0x2026)));
        // The ellipsis is one QChar, so dropping the last character must leave a plain prefix of
        // the full text.
        EXPECT_TRUE(full.startsWith(dot.displayedText().chopped(1)));
        EXPECT_EQ(dot.geometry().right(), rightEdge) << "the cut text fills the room left";
    }
}

TEST_F(HeaderTest, TitlesKeepTheirWidthAndTheStateTextTakesTheCut)
{
    for (const auto& c : kStates) {
        SCOPED_TRACE(c.name);
        c.reach(*stage);
        ASSERT_EQ(model->state().kind() == ServerState::Case::embedded, c.name == std::string_view("active"));

        MenuContent menu(*model, {});
        menu.adjustSize();
        snapshot(menu, QStringLiteral("header-menu-") + QLatin1String(c.name));
        // QRect::right() is the last column inside the rectangle, hence the extra 1: a menu 300
        // wide with a padding of 16 would give 283.
        expectHeader(*menu.titleLabel(), *menu.statusDot(), ParvoxLead::Bundle::displayName(), c.cut,
                     menu.width() - MenuContent::padding - 1);

        PairingPanel panel(*model);
        panel.resize(panel.width(), 520);
        snapshot(panel, QStringLiteral("header-pairing-") + QLatin1String(c.name));
        expectHeader(*panel.titleLabel(), *panel.statusDot(), QStringLiteral("Appairer un iPhone"), c.cut,
                     panel.width() - PairingPanel::padding - 1);
    }
}

} // namespace
