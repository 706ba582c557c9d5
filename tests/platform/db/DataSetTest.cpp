// The dataset framework driven through the in-memory dataset: navigation over rings of
// several sizes, editing, events, failed opens, filters, Locate, bookmarks and links.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MemDataSet.h"
#include "rtl/SysUtils.h"

namespace dbtest {
namespace {

// Drives TMemDataSet through the TDataSet calls and checks the current row, the stored rows, the
// order of events and the logged engine calls. The usual path is to build a table of numbered
// rows, open it, act and compare. Follower attaches a data link whose buffer count sets the size
// of the dataset's ring, so the same moves can be tried with few or many rows held. IDs rise with
// the row order, which lets a test read a position off the ID. Many tests are one long sequence on
// a single dataset, so a step depends on the row and state the step before it left.
std::vector<Column> Layout() {
  return {{"ID", ftInteger}, {"NAME", ftString, 10}, {"TYP", ftString, 4}, {"V", ftFloat}, {"NB_TYPE", ftSmallint}};
}

// Ten rows: ID 1..10, NAME "rowN", TYP "1" for odd and "2" for even IDs, V = ID * 1.5.
std::unique_ptr<TMemDataSet> MakeTable(int rows = 10) {
  auto ds = std::make_unique<TMemDataSet>(Layout());
  // The values follow the column order of Layout, so the last one, i * 10, goes to NB_TYPE.
  // Stored(row, column) counts both from 0 in the tests below: Stored(2, 1) is the NAME of ID 3.
  for (int i = 1; i <= rows; ++i)
    ds->AddRow({i, "row" + std::to_string(i), i % 2 ? "1" : "2", i * 1.5, i * 10});
  return ds;
}

std::vector<int> WalkForward(TDataSet& ds) {
  std::vector<int> ids;
  // Eof turns true on a Next that finds no further row, not on reaching the last one, so the last
  // row is still collected. The walk moves the dataset and leaves it on the last row. Asking for
  // "id" also shows that field names ignore case.
  for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("id")->AsInteger());
  return ids;
}

std::vector<int> WalkBackward(TDataSet& ds) {
  std::vector<int> ids;
  for (ds.Last(); !ds.Bof(); ds.Prior()) ids.push_back(ds.FieldByName("ID")->AsInteger());
  return ids;
}

int CurrentId(TDataSet& ds) { return ds.FieldByName("ID")->AsInteger(); }

// ---- navigation and the ring, with one buffer, a few, and more than there are rows

class RingTest : public ::testing::TestWithParam<int> {};

// The expected rows are the same for each ring size; the parameter enters the checks just where
// buffers are counted.
TEST_P(RingTest, NavigationIsTheSameWhateverTheRingSize) {
  auto ds = MakeTable();
  Follower grid(*ds, GetParam());
  RecordingLink& link = grid.link;
  ds->Open();
  EXPECT_EQ(ds->BufferCount(), GetParam());
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(CurrentId(*ds), 1);
  // The ring fills as far as there are rows: 1 and 3 buffers are full, while 25 buffers hold 10.
  EXPECT_EQ(ds->BufferedRecordCount(), std::min(GetParam(), 10));

  EXPECT_EQ(WalkForward(*ds), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(CurrentId(*ds), 10);  // Eof stays on the last row
  EXPECT_EQ(WalkBackward(*ds), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));

  ds->First();
  EXPECT_EQ(ds->MoveBy(4), 4);
  EXPECT_EQ(CurrentId(*ds), 5);
  EXPECT_EQ(ds->RecNo(), 5);
  EXPECT_EQ(ds->MoveBy(-2), -2);
  EXPECT_EQ(CurrentId(*ds), 3);
  EXPECT_EQ(ds->MoveBy(100), 7);  // stops at the end
  EXPECT_TRUE(ds->Eof());
  // MoveBy returns the distance really moved: from row 10 back to row 1 is -9, not the -100 asked
  // for.
  EXPECT_EQ(ds->MoveBy(-100), -9);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(CurrentId(*ds), 1);

  // the link's window always holds the current row
  for (int step = 0; step < 10; ++step) {
    // The loop starts on row 1, so its ten rounds check rows 1 to 10 and the last Next runs into
    // the end. With one buffer the index can be nothing but 0.
    EXPECT_GE(link.ActiveRecord(), 0);
    EXPECT_LT(link.ActiveRecord(), link.BufferCount());
    EXPECT_LE(ds->BufferedRecordCount(), ds->BufferCount());
    ds->Next();
  }
  ds->Close();
  // Counted after Close, when the ring has been given back; a buffer lost in one of the moves
  // above would leave the two counters apart.
  EXPECT_EQ(ds->allocs, ds->frees);
  EXPECT_GT(ds->allocs, GetParam());  // the ring and its spare buffer
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingTest, ::testing::Values(1, 3, 25));

// Goes from one buffer to five and down to two while the dataset stands on ID 7. The new ring must
// be filled around that row, and shrinking must drop other rows, not the current one.
TEST(Ring, ResizingWhileOpenKeepsTheCurrentRowAndTheWindow) {
  auto ds = MakeTable();
  Follower grid(*ds, 1);
  RecordingLink& link = grid.link;
  ds->Open();
  ds->MoveBy(6);  // ID 7
  link.SetBufferCount(5);
  EXPECT_EQ(ds->BufferCount(), 5);
  EXPECT_EQ(CurrentId(*ds), 7);
  EXPECT_EQ(link.RecordCount(), 5);
  // reading another shown row through the link's window, then back
  int active = link.ActiveRecord();
  link.SetActiveRecord(0);
  // IDs are consecutive, so the top row of the window lies as many IDs below 7 as the active index
  // says: with index 4 it would be ID 3. Setting the index back is needed, because field reads
  // follow the link's active row.
  EXPECT_EQ(CurrentId(*ds), 7 - active);
  link.SetActiveRecord(active);
  EXPECT_EQ(CurrentId(*ds), 7);
  link.SetBufferCount(2);
  EXPECT_EQ(ds->BufferCount(), 2);
  EXPECT_EQ(CurrentId(*ds), 7);
  ds->Next();
  EXPECT_EQ(CurrentId(*ds), 8);
  ds->Prior();
  // Two steps back from ID 8 leave the two-row window, so rows have to be fetched again in the
  // other direction.
  ds->Prior();
  EXPECT_EQ(CurrentId(*ds), 6);
}

// Without rows Bof and Eof are true together, fields read as null, there is no bookmark and MoveBy
// reports 0, but Delete raises an error instead of doing nothing.
TEST(Ring, EmptyDataSet) {
  auto ds = MakeTable(0);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  EXPECT_TRUE(ds->GetBookmark().empty());
  EXPECT_EQ(ds->MoveBy(1), 0);
  EXPECT_THROW(ds->Delete(), EDatabaseError);
}

// ---- editing

TEST(Editing, EditPostCancelAppendInsertDelete) {
  auto ds = MakeTable(5);
  // a ring of four rows: the engine's cursor is often not on the current row
  Follower grid(*ds, 4);
  ds->Open();
  ds->MoveBy(2);  // ID 3
  // The pointer is fetched once and stays good through edits, posts and deletes, as the field
  // objects live until the dataset closes. Its value follows the current row.
  TField* name = ds->FieldByName("NAME");

  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  name->SetAsString("changed");
  EXPECT_TRUE(ds->Modified());
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(name->AsString(), "row3");
  // AsString reads the record buffer and Stored the engine's row; both are checked, since a Cancel
  // that restored just one of them would pass half of the test.
  EXPECT_EQ(ds->Stored(2, 1).AsString(), "row3");

  ds->Edit();
  name->SetAsString("changed");
  ds->Post();
  EXPECT_EQ(ds->Stored(2, 1).AsString(), "changed");
  EXPECT_EQ(CurrentId(*ds), 3);

  ds->Append();
  EXPECT_EQ(ds->State(), dsInsert);
  // The new row starts out empty and does not inherit the values of ID 3, which was current
  // before.
  EXPECT_TRUE(name->IsNull());
  ds->FieldByName("ID")->SetAsInteger(6);
  name->SetAsString("appended");
  ds->Post();
  ASSERT_EQ(ds->rows.size(), 6u);
  EXPECT_EQ(CurrentId(*ds), 6);  // the appended row is current after the post
  EXPECT_EQ(name->AsString(), "appended");

  ds->First();
  ds->Next();  // ID 2
  ds->Insert();
  // The value makes the insert a modified one, so it is the explicit Cancel that drops it and not
  // the rule for untouched rows.
  name->SetAsString("not kept");
  ds->Cancel();
  EXPECT_EQ(ds->rows.size(), 6u);
  EXPECT_EQ(CurrentId(*ds), 2);  // back on the row the insert stood before

  ds->Delete();  // ID 2 goes, ID 3 becomes current
  EXPECT_EQ(ds->rows.size(), 5u);
  EXPECT_EQ(CurrentId(*ds), 3);
  EXPECT_EQ(WalkForward(*ds), (std::vector<int>{1, 3, 4, 5, 6}));
  ds->Last();
  ds->Delete();  // the last row: the one before becomes current
  EXPECT_EQ(CurrentId(*ds), 5);
}

// Leaving a row settles it by whether anything was entered: the changed NAME is written by Next,
// while the untouched appended row vanishes on First and the count stays 3.
TEST(Editing, MovingPostsAModifiedRowAndCancelsAnUnmodifiedInsert) {
  auto ds = MakeTable(3);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("moved");
  ds->Next();
  EXPECT_EQ(ds->Stored(0, 1).AsString(), "moved");
  ds->Append();
  ds->First();  // nothing was entered: the new row is dropped
  EXPECT_EQ(ds->rows.size(), 3u);
}

TEST(Editing, DeleteAsEditAndPostOfTheEngine) {
  auto ds = MakeTable(4);
  ds->softDelete = true;
  std::vector<std::string> log;
  ds->BeforeEdit = [&](TDataSet&) { log.push_back("BeforeEdit"); };
  ds->AfterPost = [&](TDataSet&) { log.push_back("AfterPost"); };
  // The state is logged as its number: 1 is dsBrowse, so the dataset must have left edit mode
  // before AfterDelete runs.
  ds->AfterDelete = [&](TDataSet& d) { log.push_back("AfterDelete " + std::to_string(d.State())); };
  ds->Open();
  ds->Next();  // ID 2
  ds->Delete();
  // With softDelete the engine marks the row by an edit and a post, and the events of those two
  // steps come through as well.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterPost", "AfterDelete 1"}));
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(CurrentId(*ds), 3);
  EXPECT_EQ(ds->rows.size(), 4u);  // the row stays, marked
  EXPECT_EQ(WalkForward(*ds), (std::vector<int>{1, 3, 4}));
  // deleting a row being edited writes its pending change together with the mark
  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("last words");
  // Drops the BeforeEdit of the explicit Edit. The row is already in edit mode, so Delete does not
  // enter it a second time and no further BeforeEdit is expected.
  log.clear();
  ds->Delete();
  EXPECT_EQ(log, (std::vector<std::string>{"AfterPost", "AfterDelete 1"}));
  EXPECT_EQ(ds->Stored(0, 1).AsString(), "last words");
  // Rows 1 and 2 are now marked and skipped by the walk, though they are still stored; Stored(0,
  // 1) above reads the marked row.
  EXPECT_EQ(WalkForward(*ds), (std::vector<int>{3, 4}));
}

TEST(Editing, RefusedWrites) {
  auto ds = MakeTable(3);
  ds->Open();
  TField* name = ds->FieldByName("NAME");
  try {
    name->SetAsString("x");
    FAIL() << "a write in browse state must fail";
  } catch (const EDatabaseError& e) {
    // The text starts with the dataset's name, so a user can tell which dataset refused.
    EXPECT_STREQ(e.what(), "Mem1: Dataset not in edit or insert mode");
  }
  EXPECT_THROW(ds->Post(), EDatabaseError);
  name->SetReadOnly(true);
  // Edit mode alone does not open a read-only field: the dataset accepts the edit and the field
  // refuses the value.
  ds->Edit();
  EXPECT_THROW(name->SetAsString("x"), EDatabaseError);
  ds->Cancel();
  ds->canModify = false;
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Append(), EDatabaseError);
  EXPECT_THROW(ds->Delete(), EDatabaseError);
  // The three refused calls must leave no half-entered state: still browsing, with the three rows
  // in place.
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->rows.size(), 3u);
}

TEST(Editing, PostErrorsRetryAbortOrFail) {
  auto ds = MakeTable(2);
  ds->Open();
  int asked = 0;
  TDataAction answer = daRetry;
  // The handler reads answer by reference, so changing that variable later switches the outcome
  // without setting a new handler.
  ds->OnPostError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++asked;
    EXPECT_STREQ(e.what(), "write failed");
    action = answer;
  };
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("retried");
  // Two failures and daRetry: the first and second attempts fail and ask the handler, the third
  // goes through, so asked is 2.
  ds->failPosts = 2;
  ds->Post();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ds->Stored(0, 1).AsString(), "retried");

  answer = daAbort;
  ds->Edit();
  ds->failPosts = 1;
  // daAbort turns the failure into EAbort, whereas daFail below lets the database error itself
  // through. The row stays in edit mode after the abort, which is why the next Post needs no new
  // Edit.
  EXPECT_THROW(ds->Post(), EAbort);
  answer = daFail;
  ds->failPosts = 1;
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsEdit);  // the row stays pending
  ds->Cancel();

  // a required field without a value fails before the engine is asked
  ds->FieldByName("V")->SetRequired(true);
  ds->Edit();
  ds->FieldByName("V")->Clear();
  // Cleared after Edit and Clear, so the list can hold nothing but what Post itself asks of the
  // engine.
  ds->calls.clear();
  try {
    ds->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Mem1: Field 'V' must have a value");
  }
  EXPECT_TRUE(ds->calls.empty());
  ds->FieldByName("V")->SetAsFloat(2);
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
}

// ---- events in order

TEST(Events, Order) {
  auto ds = MakeTable(3);
  std::vector<std::string> log;
  // Makes one handler per event name. The log is captured by reference and the name by value, as
  // the name parameter is gone once the call returns.
  auto on = [&](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
  ds->BeforeOpen = on("BeforeOpen");
  ds->AfterOpen = on("AfterOpen");
  ds->BeforeClose = on("BeforeClose");
  ds->AfterClose = on("AfterClose");
  ds->BeforeInsert = on("BeforeInsert");
  ds->AfterInsert = on("AfterInsert");
  ds->BeforeEdit = on("BeforeEdit");
  ds->AfterEdit = on("AfterEdit");
  ds->BeforePost = on("BeforePost");
  ds->AfterPost = on("AfterPost");
  ds->BeforeCancel = on("BeforeCancel");
  ds->AfterCancel = on("AfterCancel");
  ds->BeforeDelete = on("BeforeDelete");
  ds->AfterDelete = on("AfterDelete");
  ds->BeforeScroll = on("BeforeScroll");
  ds->AfterScroll = on("AfterScroll");
  ds->OnNewRecord = on("OnNewRecord");

  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> events;
  };
  // The steps run in this order on one dataset. After the append the new row is the last one, so
  // "next" finds no row behind it and both scroll events are still expected; "delete" then removes
  // that row. Scroll events lie inside the insert and delete pairs: BeforeScroll comes after the
  // Before event, AfterScroll after the After event.
  std::vector<Step> steps = {
      {"open", [&] { ds->Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"append and post",
       [&] {
         ds->Append();
         ds->FieldByName("ID")->SetAsInteger(4);
         ds->Post();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
        "AfterPost"}},
      {"edit and cancel",
       [&] {
         ds->Edit();
         ds->Cancel();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
      {"next", [&] { ds->Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"delete", [&] { ds->Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"close", [&] { ds->Close(); }, {"BeforeClose", "AfterClose"}},
  };
  for (auto& s : steps) {
    log.clear();
    ds->calls.clear();
    s.run();
    EXPECT_EQ(log, s.events) << s.what;
  }
}

TEST(Events, EngineCallsOfEditPostCancelDelete) {
  auto ds = MakeTable(3);
  ds->Open();
  ds->calls.clear();
  ds->Edit();
  // Nothing was changed, yet an explicit Post still reaches the engine as InternalPost; the
  // modified flag matters when a move leaves the row, not here.
  ds->Post();
  ds->Edit();
  ds->Cancel();
  ds->Delete();
  ds->Close();
  EXPECT_EQ(ds->calls, (std::vector<std::string>{"InternalEdit", "InternalPost", "InternalEdit",
                                                 "InternalCancel", "InternalDelete", "InternalClose"}));
  // closing while editing drops the pending change without writing it
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("dropped");
  ds->calls.clear();
  ds->Close();
  EXPECT_EQ(ds->calls, (std::vector<std::string>{"InternalClose"}));
  // ID 1 was deleted above, so index 0 now holds ID 2 with its old name.
  EXPECT_EQ(ds->Stored(0, 1).AsString(), "row2");
}

// ---- opening: field binding and failures

TEST(Open, DefaultFieldsAreMadeAndDestroyed) {
  auto ds = MakeTable(1);
  ds->Open();
  EXPECT_TRUE(ds->DefaultFields());
  ASSERT_EQ(ds->FieldCount(), 5);
  // Without field objects of its own the dataset makes one per column, with the class chosen by
  // the column's type. They are gone after Close, so pointers to them must not be kept past it.
  EXPECT_NE(dynamic_cast<TIntegerField*>(ds->Fields()[0]), nullptr);
  EXPECT_NE(dynamic_cast<TStringField*>(ds->Fields()[1]), nullptr);
  EXPECT_EQ(ds->Fields()[1]->Size(), 10);
  EXPECT_NE(dynamic_cast<TFloatField*>(ds->Fields()[3]), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(ds->Fields()[4]), nullptr);
  EXPECT_EQ(ds->FieldDefs().Count(), 5);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);
  EXPECT_EQ(ds->FieldDefs().Count(), 5);  // the definitions of the last open stay
}

TEST(Open, PersistentFieldsBindByNameInTheirOwnOrder) {
  auto ds = MakeTable(2);
  auto* typ = AddField<TStringField>(*ds, "typ");
  // The column is 4 wide and the object 2; a different size does not keep it from binding.
  typ->SetSize(2);
  auto* id = AddField<TIntegerField>(*ds, "Id");
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 2);
  // FieldNo is the column's place in the table, counted from 1, while the index in Fields()
  // follows the order in which the objects were added: TYP is column 3 but field 0.
  EXPECT_EQ(typ->FieldNo(), 3);
  EXPECT_EQ(ds->Fields()[0], typ);
  EXPECT_EQ(id->AsInteger(), 1);
  // Once there are persistent fields no default ones are made, so a column without an object
  // cannot be reached by name.
  EXPECT_THROW(ds->FieldByName("NAME"), EDatabaseError);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 2);  // persistent objects outlive the close
}

// Covers an open that breaks before the fields are bound, during the binding and after it. The
// result must be the same: inactive, no AfterOpen, buffers given back, and InternalClose called
// even when InternalOpen itself failed.
TEST(Open, FailuresRunTheCloseSteps) {
  struct Case {
    const char* what;
    std::function<void(TMemDataSet&)> setup;
    const char* message;
  };
  std::vector<Case> cases = {
      {"engine fails", [](TMemDataSet& d) { d.failOpenAt = 1; }, "cannot open"},
      {"missing field",
       [](TMemDataSet& d) { AddField<TStringField>(d, "NOPE"); },
       "Mem1: Field 'NOPE' not found"},
      {"another kind",
       [](TMemDataSet& d) { AddField<TFloatField>(d, "NAME"); },
       "Mem1: Type mismatch for field 'NAME', expecting: Float actual: String"},
      {"engine fails after binding", [](TMemDataSet& d) { d.failOpenAt = 2; }, "failed after binding"},
  };
  for (auto& c : cases) {
    auto ds = MakeTable(2);
    bool afterOpen = false;
    ds->AfterOpen = [&](TDataSet&) { afterOpen = true; };
    c.setup(*ds);
    try {
      ds->Open();
      ADD_FAILURE() << c.what << ": open did not fail";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_FALSE(ds->Active()) << c.what;
    EXPECT_EQ(ds->State(), dsInactive) << c.what;
    EXPECT_FALSE(afterOpen) << c.what;
    EXPECT_EQ(ds->calls, (std::vector<std::string>{"InternalOpen", "InternalClose"})) << c.what;
    EXPECT_EQ(ds->allocs, ds->frees) << c.what;
    // the dataset can be opened once the cause is gone
    ds->failOpenAt = 0;
    // Deleting the object takes it off the dataset. A field that cannot bind would otherwise stop
    // the second open as well.
    if (TField* bad = ds->FindField("NOPE")) delete bad;
    if (TField* bad = ds->FindField("NAME")) delete bad;
    ds->Open();
    EXPECT_TRUE(ds->Active()) << c.what;
  }
}

// The integer kinds bind to one another, also a small object to a larger column, but integer,
// float and string do not mix. A string object of size 3 binds to the column of 8.
TEST(Open, BindingComparesKindsNotSizes) {
  struct Case {
    TFieldType column;
    std::function<void(TMemDataSet&)> object;
    bool binds;
  };
  std::vector<Case> cases = {
      {ftInteger, [](TMemDataSet& d) { AddField<TSmallintField>(d, "X"); }, true},
      {ftLargeint, [](TMemDataSet& d) { AddField<TSmallintField>(d, "X"); }, true},
      {ftSmallint, [](TMemDataSet& d) { AddField<TIntegerField>(d, "X"); }, true},
      {ftFloat, [](TMemDataSet& d) { AddField<TSmallintField>(d, "X"); }, false},
      {ftInteger, [](TMemDataSet& d) { AddField<TFloatField>(d, "X"); }, false},
      {ftString, [](TMemDataSet& d) { AddField<TStringField>(d, "X")->SetSize(3); }, true},
      {ftString, [](TMemDataSet& d) { AddField<TIntegerField>(d, "X"); }, false},
      {ftFloat, [](TMemDataSet& d) { AddField<TStringField>(d, "X"); }, false},
  };
  for (auto& c : cases) {
    TMemDataSet ds({{"X", c.column, 8}});
    c.object(ds);
    bool opened = true;
    try {
      ds.Open();
    } catch (const EDatabaseError&) {
      opened = false;
    }
    // Fields()[0] can be read after a refused open too, because the object was added by the case
    // and survives the failure.
    EXPECT_EQ(opened, c.binds) << FieldTypeName(c.column) << " / " << ds.Fields()[0]->ClassName();
  }
}

TEST(Open, ChecksOfOpenAndClosedDataSets) {
  auto ds = MakeTable(1);
  try {
    ds->CheckActive();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Mem1: Cannot perform this operation on a closed dataset");
  }
  EXPECT_THROW(ds->First(), EDatabaseError);
  ds->Open();
  try {
    ds->CheckInactive();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Mem1: Cannot perform this operation on an open dataset");
  }
}

// ---- filters

TEST(Filter, OnFilterRecordShowsOnlyAcceptedRowsAtOnce) {
  auto ds = MakeTable();
  ds->OnFilterRecord = [](TDataSet& d, bool& accept) {
    // While the handler runs the dataset is in dsFilter and field reads go to the row being
    // tested, not to the current one.
    EXPECT_EQ(d.State(), dsFilter);
    accept = d.FieldByName("TYP")->AsVariant() == Variant("2");
  };
  ds->Open();
  ds->MoveBy(3);  // ID 4
  // Puts the engine's cursor on ID 4 before the rows are read again from there by Resync. Its TYP
  // is "2", so the filter lets it pass and it stays current.
  ds->UpdateCursorPos();
  ds->SetFiltered(true);
  ds->Resync(0);
  EXPECT_EQ(CurrentId(*ds), 4);
  EXPECT_EQ(WalkForward(*ds), (std::vector<int>{2, 4, 6, 8, 10}));
  EXPECT_EQ(WalkBackward(*ds), (std::vector<int>{10, 8, 6, 4, 2}));
  ds->SetFiltered(false);
  ds->First();
  EXPECT_EQ(WalkForward(*ds).size(), 10u);
}

// ---- Locate

TEST(Locate, Table) {
  // The rows are built to tell near matches apart: "abc", "abcd" and "ABC" for case and partial
  // keys, " 1" and "10" for leading blanks, and a null in F that a null key must not find.
  auto ds = std::make_unique<TMemDataSet>(std::vector<Column>{{"S", ftString, 8}, {"F", ftFloat}, {"TYP", ftString, 4}});
  ds->AddRow({"x", 1.0, "2"});
  ds->AddRow({"abc", 5.0, " 1"});
  ds->AddRow({"abcd", 2.5, "10"});
  ds->AddRow({"ABC", Variant::Null(), "1"});
  ds->Open();
  struct Case {
    const char* fields;
    Variant key;
    TLocateOptions options;
    bool found;
    int row;  // 1-based row expected current (the former row when not found)
  };
  std::vector<Case> cases = {
      {"S", "abc", 0, true, 2},
      {"s", "ABC", 0, true, 4},
      {"S", "ABC", loCaseInsensitive, true, 2},
      {"S", "ab", 0, false, 1},
      {"S", "ab", loPartialKey, true, 2},
      {"S", "AB", loPartialKey | loCaseInsensitive, true, 2},
      {"S", "", loPartialKey, true, 1},
      {"TYP", "1", loPartialKey, true, 3},  // " 1" does not match, "10" does
      {"TYP", "2", 0, true, 1},
      {"F", 5, 0, true, 2},
      {"F", "2,5", 0, false, 1},
      {"F", Variant::Null(), 0, false, 1},
      {"S;F", "abc", 0, false, 1},  // two key fields need two values
      {"S;F", VarArrayOf({"abcd", 2.5}), 0, true, 3},
      {"S;F", VarArrayOf({"abcd", 2}), 0, false, 1},
  };
  // Fixes the separator for the table: with a point in force the key "2,5" is not the number 2.5,
  // so row 3 is not found. Under a comma the outcome could differ.
  rtl::DecimalSeparatorScope sep('.');
  for (auto& c : cases) {
    // Each case starts on row 1, which is therefore the row expected when nothing is found. "ABC"
    // shows the rest: compared exactly it passes row 2 and stops at row 4, ignoring case it
    // already stops at row 2.
    ds->First();
    EXPECT_EQ(ds->Locate(c.fields, c.key, c.options), c.found) << c.fields << " " << c.key.AsString();
    EXPECT_EQ(ds->RecNo(), c.row) << c.fields << " " << c.key.AsString();
  }
  // Moves off the first row, so that the check for row 3 below shows the position was kept and not
  // reset.
  ds->MoveBy(2);
  try {
    ds->Locate("S;NOPE", VarArrayOf({"a", "b"}), 0);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Mem1: Field 'NOPE' not found");
  }
  EXPECT_EQ(ds->RecNo(), 3);
  // Locate must enable the controls again even when it leaves by an exception, or linked controls
  // would stay frozen.
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(Locate, NeverLandsOnAFilteredRow) {
  auto ds = MakeTable();
  ds->OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() != 4; };
  ds->SetFiltered(true);
  ds->Open();
  // ID 4 exists but the filter refuses it, so Locate reports no match instead of stopping on a
  // hidden row.
  EXPECT_FALSE(ds->Locate("ID", 4, 0));
  EXPECT_TRUE(ds->Locate("TYP", "2", 0));
  EXPECT_EQ(CurrentId(*ds), 2);
  ds->Next();
  // The search takes in rows beyond the current ID 3 and passes over the hidden ID 4 on its way to
  // ID 6.
  EXPECT_TRUE(ds->Locate("NAME", "row6", 0));
  EXPECT_EQ(CurrentId(*ds), 6);
}

// ---- bookmarks

TEST(Bookmarks, GoBackAndCompare) {
  auto ds = MakeTable();
  Follower grid(*ds, 4);
  ds->Open();
  ds->MoveBy(6);
  TBookmark b7 = ds->GetBookmark();
  ASSERT_EQ(b7.size(), 4u);
  ds->First();
  TBookmark b1 = ds->GetBookmark();
  ds->GotoBookmark(b7);
  EXPECT_EQ(CurrentId(*ds), 7);
  // Stepping on after the jump shows that the ring was rebuilt around ID 7 and does not go on from
  // ID 1.
  ds->Next();
  EXPECT_EQ(CurrentId(*ds), 8);
  EXPECT_EQ(ds->CompareBookmarks(b1, b7), -1);
  EXPECT_EQ(ds->CompareBookmarks(b7, b1), 1);
  EXPECT_EQ(ds->CompareBookmarks(b7, b7), 0);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), TBookmark()), 0);
  // An empty bookmark sorts behind a filled one, and two empty ones are equal.
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), b7), 1);
  EXPECT_EQ(ds->CompareBookmarks(b7, TBookmark()), -1);
  // Two bytes where this dataset's bookmarks have four: the length is checked before the value is
  // used as a position.
  EXPECT_THROW(ds->GotoBookmark("xy"), EDatabaseError);
  ds->Append();
  EXPECT_TRUE(ds->GetBookmark().empty());  // a new row has none yet
  ds->Cancel();
}

// ---- data links and controls

TEST(Links, NotificationsFollowTheDataSet) {
  auto ds = MakeTable(3);
  Follower grid(*ds, 1);
  TDataSource& src = grid.source;
  RecordingLink& link = grid.link;
  std::vector<std::string> sourceLog;
  src.OnStateChange = [&](TComponent&) { sourceLog.push_back("state"); };
  ds->Open();
  EXPECT_EQ(link.log, (std::vector<std::string>{"active"}));
  link.Clear();
  ds->Next();
  // The window holds one row, so a step to the next record shifts it by 1.
  EXPECT_EQ(link.log, (std::vector<std::string>{"scrolled 1"}));
  link.Clear();
  // The link asks its source, which puts the dataset into edit mode. The log then shows the whole
  // round: the state change, the record, the single field written, and after the post the end of
  // editing and one full refresh.
  EXPECT_TRUE(link.Edit());  // AutoEdit
  ds->FieldByName("NAME")->SetAsString("typed");
  ds->Post();
  EXPECT_EQ(link.log, (std::vector<std::string>{"editing", "record", "record NAME", "not editing", "changed"}));
  link.Clear();
  ds->DisableControls();
  ds->First();
  ds->Next();
  ds->Next();
  EXPECT_TRUE(link.log.empty());
  ds->EnableControls();
  // The three moves made while the controls were disabled are folded into one "changed".
  EXPECT_EQ(link.log, (std::vector<std::string>{"changed"}));
  link.Clear();
  src.SetEnabled(false);
  // Switching the source off looks like a closed dataset to the link, although the dataset itself
  // stays open.
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive"}));
  src.SetEnabled(true);
  link.Clear();
  ds->Close();
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive"}));
  EXPECT_FALSE(sourceLog.empty());
}

// A control that holds a typed value not yet in the field (a grid's cell editor): every
// operation that leaves the row or reads the rows anew collects the value first, through the
// update-record event, and posts it to the row it was typed on; also while the controls are
// disabled (a report walks the table so).
class PendingEditor : public TDataLink {
 public:
  // Empty means there is nothing to collect.
  std::string pending;

 protected:
  void UpdateData() override {
    if (pending.empty()) return;
    DataSet()->FieldByName("NAME")->SetAsString(pending);
    // Cleared after the write, so a second request during the same operation does not write the
    // value again to another row.
    pending.clear();
  }
};

// Each action runs on a fresh table with "typed" pending on ID 2. If the value were collected
// after the move it would land on another row, for "Next" on row3, so the test compares the names
// of all four rows.
TEST(Links, APendingValueIsPostedToItsOwnRowBeforeTheDataSetMoves) {
  const struct {
    const char* name;
    std::function<void(TDataSet&)> action;
  } cases[] = {
      {"Next", [](TDataSet& d) { d.Next(); }},
      {"Refresh", [](TDataSet& d) { d.Refresh(); }},
      {"Filtered", [](TDataSet& d) { d.SetFiltered(true); }},
      {"Filter", [](TDataSet& d) { d.SetFilter("x"); }},
      {"First", [](TDataSet& d) { d.First(); }},
      {"walk with controls disabled",
       [](TDataSet& d) {
         d.DisableControls();
         for (d.First(); !d.Eof(); d.Next()) {
         }
         d.EnableControls();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ds = MakeTable(4);
    ds->OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("TYP")->AsString() == "1"; };
    TDataSource source;
    PendingEditor editor;
    editor.SetDataSource(&source);
    source.SetDataSet(ds.get());
    ds->Open();
    ds->Next();  // ID 2, TYP "2": a filter on "1" does not show it
    ASSERT_TRUE(editor.Edit());
    // Set after Edit, so the field does not know the value yet and the dataset has to ask the link
    // for it.
    editor.pending = "typed";
    c.action(*ds);
    EXPECT_EQ(ds->State(), dsBrowse);
    // Takes the filter off before reading back: ID 2 has TYP "2" and would be hidden after the
    // "Filtered" case.
    ds->SetFiltered(false);
    std::vector<std::string> names;
    for (ds->First(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("NAME")->AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"row1", "typed", "row3", "row4"}));
  }
}

TEST(Links, CircularDataLinksAreRefused) {
  auto master = MakeTable(1);
  auto detail = MakeTable(1);
  TDataSource masterSrc, detailSrc;
  masterSrc.SetName("DataSource1");
  detailSrc.SetDataSet(detail.get());
  detail->masterSource = &masterSrc;  // the detail follows the master's source
  master->masterSource = &detailSrc;  // and the master would follow the detail
  // detailSrc leads straight to detail, so the dataset counts as linked to it.
  EXPECT_TRUE(detail->IsLinkedTo(&detailSrc));
  try {
    // Would close the ring: master follows detailSrc, which shows detail, which follows masterSrc,
    // which would show master again. Without the refusal a change passed along these links would
    // never come to an end.
    masterSrc.SetDataSet(master.get());
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "DataSource1: Circular datalinks are not allowed");
  }
  // The refused assignment leaves the source without a dataset. Cutting one link of the ring is
  // enough for the same call to be accepted below.
  EXPECT_EQ(masterSrc.DataSet(), nullptr);
  master->masterSource = nullptr;
  masterSrc.SetDataSet(master.get());
  EXPECT_EQ(masterSrc.DataSet(), master.get());
}

// The source goes first, while the dataset is open and the link attached; both have to drop their
// pointers to it, or the Next that follows would notify a destroyed object. The dataset is
// destroyed last, still open.
TEST(Links, DestroyingInAnyOrderIsSafe) {
  auto ds = MakeTable(2);
  auto src = std::make_unique<TDataSource>();
  auto link = std::make_unique<RecordingLink>();
  link->SetDataSource(src.get());
  src->SetDataSet(ds.get());
  ds->Open();
  src.reset();  // the link and the dataset forget the source
  EXPECT_EQ(link->DataSource(), nullptr);
  EXPECT_FALSE(link->Active());
  ds->Next();
  link.reset();
  ds.reset();
}

}  // namespace
}  // namespace dbtest
