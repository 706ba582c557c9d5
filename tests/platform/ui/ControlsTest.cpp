// Controls the windows rely on: the page control's hideable tabs, its active page index and
// its sheets' show events; the status bar's panels; a form's modal result; the timer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "ui/Form.h"
#include "ui/PageControl.h"
#include "ui/ScriptedInteraction.h"
#include "ui/StatusBar.h"
#include "ui/Timer.h"

using namespace ui;

namespace {

// Builds a window whose page control has two sheets and records the index of each sheet that
// reports being shown. The sheets are added before AdoptSheets, and the handlers are attached by
// index after it. The page control is hidden before the window is shown, so a test starts with an
// empty record and decides itself when the control comes into view.
struct PageControlFixture : ::testing::Test {
  QWidget window;
  TPageControl* pages = nullptr;
  std::vector<int> shown;

  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    pages = new TPageControl(&window);
    layout->addWidget(pages);
    pages->addTab(new QLabel(QStringLiteral("main")), QStringLiteral("Основной"));
    pages->addTab(new QLabel(QStringLiteral("additional")), QStringLiteral("Дополнительный"));
    pages->AdoptSheets();
    pages->SetOnShow(0, [this] { shown.push_back(0); });
    pages->SetOnShow(1, [this] { shown.push_back(1); });
    pages->hide();
    window.show();
  }
};

}  // namespace

TEST_F(PageControlFixture, ActiveIndexFollowsTheVisibleTabs) {
  const struct {
    bool main, additional;
    // Index of the sheet, not its position among the visible tabs: with only the second tab
    // visible it is 1. With none visible it is -1.
    int active;
  } cases[] = {{true, true, 0}, {false, true, 1}, {true, false, 0}, {false, false, -1}};
  for (const auto& c : cases) {
    // Both tabs are hidden first, so a case does not inherit the active page of the one before.
    pages->SetTabVisible(0, false);
    pages->SetTabVisible(1, false);
    EXPECT_EQ(pages->ActivePageIndex(), -1);
    pages->SetTabVisible(0, c.main);
    pages->SetTabVisible(1, c.additional);
    EXPECT_EQ(pages->ActivePageIndex(), c.active) << c.main << c.additional;
    EXPECT_EQ(pages->count(), int(c.main) + int(c.additional));
  }
}

TEST_F(PageControlFixture, ASheetShowsWhenThePageControlComesIntoViewWithItActive) {
  pages->SetTabVisible(0, false);
  pages->SetTabVisible(1, false);
  pages->SetTabVisible(0, true);
  pages->SetTabVisible(1, true);
  EXPECT_TRUE(shown.empty());  // the page control is hidden
  pages->show();
  EXPECT_EQ(shown, std::vector<int>{0});
  pages->SetActivePageIndex(1);  // the user selects the other tab
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
  pages->hide();
  pages->show();
  // Coming back into view reports the active sheet again, though the selection has not changed.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(pages->ActivePageIndex(), 1);
}

TEST_F(PageControlFixture, NoVisibleTabMeansNoShowEvent) {
  pages->SetTabVisible(0, false);
  pages->SetTabVisible(1, false);
  pages->show();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(pages->ActivePageIndex(), -1);
  // The hidden sheets are not on the screen.
  EXPECT_FALSE(pages->Page(0)->isVisible());
  EXPECT_FALSE(pages->Page(1)->isVisible());
}

TEST(StatusBar, PanelsOfFixedWidthCarryText) {
  TStatusBar bar;
  bar.SetPanels({450, 50});
  ASSERT_EQ(bar.PanelCount(), 2);
  EXPECT_EQ(bar.PanelWidth(0), 450);
  EXPECT_EQ(bar.PanelWidth(1), 50);
  bar.SetPanelText(0, AnsiString("Устройство отключено"_a));
  EXPECT_EQ(bar.PanelText(0), AnsiString("Устройство отключено"_a));
  EXPECT_EQ(bar.PanelText(1), "");
}

TEST(Forms, ModalResultEndsTheModalRunAndCloseMeansCancel) {
  ScriptedInteraction script;
  TForm form;
  form.setObjectName(QStringLiteral("TFormX"));
  TTimer timer;
  timer.OnTimer = [&] { form.SetModalResult(mrOk); };
  // ShowModal blocks until the form closes, so the step that ends it has to be registered
  // beforehand.
  script.OnModal([&](QDialog&) { timer.Trigger(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.isVisible());
  script.OnModal([&](QDialog& d) { d.close(); });
  // The mrOk of the first run must not survive into the second.
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(script.Log()[0].form, QStringLiteral("TFormX"));
}
