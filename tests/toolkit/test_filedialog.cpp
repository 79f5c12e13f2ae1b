// The modal file dialog driven by scripted frames: listing, folder changes, picking, confirming,
// cancelling, the name box taking Return and Escape, a listing over the list's capacity, an
// unreadable folder, the main window closed mid-dialog, names shown with "?" that lead nowhere and
// letters typed on a German layout. Runs inside a scratch folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/harness.h"
#include "toolkit_fixture.h"
#include "textstyle/text.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"
#include "toolkit/filedialog.h"
#include "toolkit/widgets/scrollarea.h"

namespace fs = std::filesystem;

namespace {

using platform::InputEvent;
using harness::inputEvent;

// The dialog is centred on the 800 x 600 screen: its inner rectangle is (200, 160) 400 x 280.
constexpr int kDialogX = 200, kDialogY = 160;
constexpr int kListLeft = kDialogX + 10, kListTop = kDialogY + 40;
constexpr int kBoxX = kDialogX + 10, kBoxY = kDialogY + 250;
constexpr int kOkX = kDialogX + 330 + 25, kOkY = kDialogY + 250 + 12;

int itemY(int item) { return kListTop + 16 * (item - 1) + 8; }

// One queued frame per step; every frame of the dialog sees its own events at once.
class Script {
public:
    Script& idle(int frames = 1) {
        for (int i = 0; i < frames; ++i) frames_.push_back({});
        return *this;
    }
    Script& moveTo(int x, int y) {
        frames_.push_back({inputEvent(InputEvent::Motion, 0, -10000, -10000), inputEvent(InputEvent::Motion, 0, x, y)});
        return *this;
    }
    Script& moveBy(int dx, int dy) { return add(inputEvent(InputEvent::Motion, 0, dx, dy)); }
    Script& down() { return add(inputEvent(InputEvent::ButtonDown, 1)); }
    Script& up() { return add(inputEvent(InputEvent::ButtonUp, 1)); }
    // Presses are followed by quiet frames so that the next press is never a double press.
    Script& pressAt(int x, int y) { return moveTo(x, y).down().up().idle(20); }
    Script& clickAt(int x, int y) { return moveTo(x, y).down().idle().up().idle(20); }
    Script& doublePressAt(int x, int y) { return moveTo(x, y).down().up().down().up().idle(20); }
    Script& pickItem(int item) { return pressAt(kListLeft + 50, itemY(item)); }
    Script& enterItem(int item) { return doublePressAt(kListLeft + 50, itemY(item)); }
    Script& focusNameBox() { return pressAt(kBoxX + 300, kBoxY + textHeight("") / 2); }
    Script& clickOk() { return clickAt(kOkX, kOkY); }
    Script& key(int code, const std::string& text = "") {
        add(inputEvent(InputEvent::KeyDown, code, 0, 0, text));
        return add(inputEvent(InputEvent::KeyUp, code));
    }
    Script& type(const std::string& letters) {
        for (const char c : letters) key(platform::KeyA + (c - 'a'), std::string(1, c));
        return *this;
    }
    // Typing faster than the frames come: every key's press and release between two frames, and
    // the frame's events as given.
    Script& tapEach(const std::string& letters) {
        for (const char c : letters) frames_.push_back({letterDown(c), letterUp(c)});
        return *this;
    }
    Script& inOneFrame(std::vector<InputEvent> events) {
        frames_.push_back(std::move(events));
        return *this;
    }
    static InputEvent letterDown(char c) {
        return inputEvent(InputEvent::KeyDown, platform::KeyA + (c - 'a'), 0, 0, std::string(1, c));
    }
    static InputEvent letterUp(char c) { return inputEvent(InputEvent::KeyUp, platform::KeyA + (c - 'a')); }
    Script& wheel(int notches) { return add(inputEvent(InputEvent::Wheel, notches)); }
    Script& closeMainWindow() { return add(inputEvent(InputEvent::Close)); }

    // Queues the script and, as a guard against a dialog that never returns, a close event.
    void queue() const {
        for (const auto& frame : frames_) platform::queueFrame(frame);
        platform::queueFrame({inputEvent(InputEvent::Close)});
    }

private:
    Script& add(const InputEvent& e) {
        frames_.push_back({e});
        return *this;
    }
    std::vector<std::vector<InputEvent>> frames_;
};

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit_test::freshToolkit();
        createWindow(650, 0, 150, 180, "navigate");  // the window the dialog is opened from
        platform::clearInput();
        root_ = fs::current_path();
        scratch_ = std::make_unique<harness::TempDir>();
        fs::current_path(scratch_->path);
        for (const char* name : {"a.bmp", "b.bmp", "notes.txt", "sub/inner.bmp", "sub/deep/x.txt"}) touch(name);
        fs::create_directories("pics.bmp");  // a folder that matches the pattern
        savedActive_ = toolkit.windowList.front()->id;
        toolkit.activeWindow = savedActive_;
        windowsBefore_ = toolkit.windowList.size();
    }

    void TearDown() override {
        fs::current_path(root_);
        scratch_.reset();
        platform::clearInput();
    }

    static void touch(const std::string& path) {
        const fs::path p(path);
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }

    // Runs the dialog over the script and returns the path; the outcome is kept in `outcome`.
    // Afterwards the dialog window must be gone and the focus back.
    std::string run(const Script& script, const std::string& folder = "", bool expectQuit = false) {
        script.queue();
        const DialogResult result = fileDialog(folder, "*.bmp");
        outcome = result.outcome;
        EXPECT_EQ(result.outcome == DialogOutcome::QuitRequested, expectQuit);
        if (result.outcome != DialogOutcome::Chosen) {
            EXPECT_EQ(result.path, "");
        }
        EXPECT_EQ(toolkit.windowList.size(), windowsBefore_);
        for (const auto& window : toolkit.windowList) EXPECT_NE(window->title, "File Dialog");
        EXPECT_EQ(toolkit.activeWindow, savedActive_);
        platform::clearInput();  // the guard and whatever the dialog left unread
        return result.path;
    }

    static std::vector<std::string> items(const ScrollArea& area) {
        std::vector<std::string> texts;
        for (const ListItem& item : area.items) texts.push_back(item.text);
        return texts;
    }

    fs::path root_;
    std::unique_ptr<harness::TempDir> scratch_;
    int32_t savedActive_ = 0;
    size_t windowsBefore_ = 0;
    DialogOutcome outcome = DialogOutcome::Cancelled;
};

}  // namespace

TEST_F(FileDialogTest, ListingPutsFoldersFirstAndKeepsTheScroll) {
    auto area = std::make_unique<ScrollArea>();
    area->scroll = 40.0f;
    area->selected = 3;
    listDirectory(*area, "", "*.bmp");
    EXPECT_EQ(items(*area), (std::vector<std::string>{"..\\", "pics.bmp\\", "sub\\", "a.bmp", "b.bmp", "pics.bmp"}));
    EXPECT_EQ(area->selected, 0);
    EXPECT_EQ(area->scroll, 40.0f);
    EXPECT_EQ(area->items[0].blue, 255);  // folders tinted (200, 200, 255)
    EXPECT_EQ(area->items[0].green, 200);
    EXPECT_EQ(area->items[3].green, 255);  // files (200, 255, 200)
    EXPECT_EQ(area->items[3].blue, 200);

    listDirectory(*area, "sub\\", "*.bmp");
    EXPECT_EQ(items(*area), (std::vector<std::string>{"..\\", "deep\\", "inner.bmp"}));
    EXPECT_EQ(itemText(*area, 4), "");  // the longer listing before leaves nothing behind
}

TEST_F(FileDialogTest, UnreadableFolderListsNothing) {
    auto area = std::make_unique<ScrollArea>();
    listDirectory(*area, "sub\\", "*.bmp");
    listDirectory(*area, "missing\\", "*.bmp");
    EXPECT_EQ(area->itemCount(), 0);
    listDirectory(*area, "a.bmp\\", "*.bmp");  // a file, not a folder
    EXPECT_EQ(area->itemCount(), 0);
}

TEST_F(FileDialogTest, UnreadableFolderStillTakesATypedName) {
    EXPECT_EQ(run(Script().idle().type("pic").clickOk(), "missing\\"), "missing\\pic");
}

TEST_F(FileDialogTest, ListingBeyondCapacityKeepsTheFirstThousand) {
    fs::create_directory("many");
    for (int i = 0; i < 1200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%04d.bmp", i);
        touch(name);
    }
    auto area = std::make_unique<ScrollArea>();
    listDirectory(*area, "many\\", "*.bmp");
    EXPECT_EQ(area->itemCount(), 1000);
    EXPECT_EQ(itemText(*area, 1), "..\\");
    EXPECT_EQ(itemText(*area, 1000), "f0998.bmp");

    // The dialog over the same folder still scrolls to the end, picks and confirms.
    const Script script = Script().idle().moveTo(kListLeft + 50, itemY(3)).wheel(-2000).pickItem(10).clickOk();
    EXPECT_EQ(run(script, "many\\"), "many\\f0998.bmp");
}

TEST_F(FileDialogTest, SetUpGrabsTheScreenAndDrawsTheDialogOverIt) {
    // What the user last saw: a white screen. The dialog shows it dimmed to opacity 100.
    platform::clearScreen(harness::rgb(255, 255, 255));
    platform::flip();
    EXPECT_EQ(run(Script().idle().closeMainWindow(), "", true), "");
    EXPECT_EQ(platform::spriteWidth(skinSprite(SlotBackdrop)), 800);
    EXPECT_EQ(platform::spriteHeight(skinSprite(SlotBackdrop)), 600);
    EXPECT_EQ(harness::pixel(20, 20), harness::rgb(100, 100, 100));
    EXPECT_EQ(harness::pixel(790, 590), harness::rgb(100, 100, 100));
    EXPECT_NE(harness::pixel(kDialogX + 100, kDialogY + 30), harness::rgb(100, 100, 100));
}

TEST_F(FileDialogTest, PointerMarkerIsARedSquareAroundThePointer) {
    EXPECT_EQ(run(Script().moveTo(100, 80).idle().closeMainWindow(), "", true), "");
    const uint32_t red = harness::rgb(255, 0, 0);
    for (const auto& [x, y] : {std::pair{98, 78}, {102, 82}, {100, 80}}) EXPECT_EQ(harness::pixel(x, y), red);
    for (const auto& [x, y] : {std::pair{97, 80}, {103, 80}, {100, 77}, {100, 83}}) EXPECT_NE(harness::pixel(x, y), red);
}

TEST_F(FileDialogTest, ClosingTheMainWindowRequestsQuit) {
    const Script script = Script().idle().type("abc").pickItem(4).closeMainWindow().clickOk();
    EXPECT_EQ(run(script, "", true), "");  // "OK" would have returned "a.bmp"
}

TEST_F(FileDialogTest, DoubleClickAtHumanSpeedEntersAFolderAtAnyFrameRate) {
    // Two clicks on "sub\" with their presses gapMs apart, a pause, then Return: "sub\" comes
    // back when the double click entered the folder. Had it only selected it, Return enters it
    // and the dialog stays open until the guard closes the program.
    struct Case {
        double frameMs;
        int gapMs;
        bool enters;
    };
    for (const Case c : {Case{2.0, 150, true}, Case{33.0, 165, true}, Case{2.0, 300, false}}) {
        harness::setFrameTime(100.0);
        toolkit_test::toolkitFrames(5);  // the previous case's presses are long past
        harness::setFrameTime(c.frameMs);
        const auto framesFor = [&](int ms) { return static_cast<int>(ms / c.frameMs + 0.5); };
        Script script;
        script.idle().moveTo(kListLeft + 50, itemY(3));
        script.down().idle().up().idle(framesFor(c.gapMs) - 3).down().idle().up();
        script.idle(2).key(platform::KeyReturn);
        EXPECT_EQ(run(script, "", !c.enters), c.enters ? "sub\\" : "") << c.frameMs << " ms frames, " << c.gapMs << " ms";
        // The main loop goes on from the dialog's last update: no time is played back at once.
        toolkit_test::toolkitFrames(1);
        EXPECT_LE(toolkit.updateTicks, 1);
    }
}

TEST_F(FileDialogTest, ConfirmWithNothingSelectedReturnsFolderAndName) {
    EXPECT_EQ(run(Script().idle().type("shot").clickOk()), "shot");
    EXPECT_EQ(outcome, DialogOutcome::Chosen);
    // An empty name in the start folder is still a confirmation, told apart from a cancel.
    EXPECT_EQ(run(Script().idle().clickOk()), "");
    EXPECT_EQ(outcome, DialogOutcome::Chosen);
}

TEST_F(FileDialogTest, EnteringASubfolderThenConfirmingAnEmptyName) {
    // Items at the start: "..\", "pics.bmp\", "sub\", "a.bmp", "b.bmp", "pics.bmp".
    EXPECT_EQ(run(Script().idle().enterItem(3).clickOk()), "sub\\");
}

TEST_F(FileDialogTest, ParentItemReturnsToTheStartFolder) {
    // In "sub\": "..\", "deep\", "inner.bmp". Back at the start, item 4 is "a.bmp".
    EXPECT_EQ(run(Script().idle().enterItem(3).enterItem(1).pickItem(4).clickOk()), "a.bmp");
}

TEST_F(FileDialogTest, ParentItemNeverClimbsAboveTheEmptyFolder) {
    EXPECT_EQ(run(Script().idle().enterItem(1).enterItem(1).pickItem(5).clickOk()), "b.bmp");
}

TEST_F(FileDialogTest, ParentItemStripsTheLastFolderOnly) {
    // Started two levels down; "..\" leads to "sub\", whose item 3 is "inner.bmp".
    EXPECT_EQ(run(Script().idle().enterItem(1).pickItem(3).clickOk(), "sub\\deep\\"), "sub\\inner.bmp");
    EXPECT_EQ(run(Script().idle().type("z").enterItem(1).clickOk(), "sub\\deep\\"), "sub\\z");
}

TEST_F(FileDialogTest, DoublePressOnAFileReturnsIt) {
    EXPECT_EQ(run(Script().idle().enterItem(3).enterItem(3)), "sub\\inner.bmp");
}

TEST_F(FileDialogTest, DoublePressAcrossTwoItemsOnlySelects) {
    // Press "a.bmp", then the second press of the double press lands on "b.bmp": a pick, not a
    // confirmation, so the dialog is still open for the Escape that cancels it.
    const Script script = Script()
                              .idle()
                              .moveTo(kListLeft + 50, itemY(4))
                              .down()
                              .up()
                              .moveTo(kListLeft + 50, itemY(5))
                              .down()
                              .up()
                              .key(platform::KeyEscape);
    EXPECT_EQ(run(script), "");
    EXPECT_EQ(outcome, DialogOutcome::Cancelled);
}

TEST_F(FileDialogTest, PressBelowTheItemsClearsThePickedName) {
    const Script script = Script().idle().pickItem(4).pressAt(kListLeft + 50, itemY(9)).focusNameBox().type("q").clickOk();
    EXPECT_EQ(run(script), "q");
}

TEST_F(FileDialogTest, OkWithAFileSelectedAndTheNameEmptiedDoesNothing) {
    Script script;
    script.idle().pickItem(4).focusNameBox();
    for (int i = 0; i < 5; ++i) script.key(platform::KeyBackspace);
    script.clickOk().focusNameBox().type("z").clickOk();  // the first "OK" leaves the dialog open
    EXPECT_EQ(run(script), "z");
}

TEST_F(FileDialogTest, NameBoxTakesReturnAndEscape) {
    const Script script =
        Script().idle().key(platform::KeyReturn).key(platform::KeyEscape).type("n").key(platform::KeyReturn).clickOk();
    EXPECT_EQ(run(script), "n");
}

TEST_F(FileDialogTest, ReturnAndEscapeReachTheDialogOnceTheListHasTheFocus) {
    EXPECT_EQ(run(Script().idle().pickItem(5).key(platform::KeyReturn)), "b.bmp");
    EXPECT_EQ(run(Script().idle().pickItem(5).key(platform::KeyEscape)), "");
    EXPECT_EQ(outcome, DialogOutcome::Cancelled);
}

TEST_F(FileDialogTest, CloseButtonCancels) {
    const int closeWidth = platform::spriteWidth(skinSprite(SlotClose));
    const int closeHeight = platform::spriteHeight(skinSprite(SlotClose));
    ASSERT_GT(closeWidth, 2);
    ASSERT_GT(closeHeight, 2);
    const Script script = Script().idle().type("keep").clickAt(kDialogX + 400 - closeWidth / 2, kDialogY + closeHeight / 2);
    EXPECT_EQ(run(script), "");
    EXPECT_EQ(outcome, DialogOutcome::Cancelled);
}

TEST_F(FileDialogTest, OkStillClickableWhenHiddenByAShorterDialog) {
    const int gripWidth = platform::spriteWidth(skinSprite(SlotResize));
    const int gripHeight = platform::spriteHeight(skinSprite(SlotResize));
    ASSERT_GT(gripWidth, 2);
    ASSERT_GT(gripHeight, 2);
    const int gripX = kDialogX + 400 - 1, gripY = kDialogY + 280 - 1;
    auto okRegion = [] {
        std::vector<uint32_t> pixels;
        for (int y = kDialogY + 246; y < kDialogY + 279; ++y)
            for (int x = kDialogX + 326; x < kDialogX + 385; ++x) pixels.push_back(harness::pixel(x, y));
        return pixels;
    };
    // Full height: the last frame drawn shows "OK" under the pointer.
    ASSERT_EQ(run(Script().idle().type("tall").clickOk()), "tall");
    const auto shown = okRegion();

    // One pixel shorter: the grip dragged up by one pixel, then the same click.
    Script shorter;
    shorter.idle().type("short").moveTo(gripX, gripY).down().idle().moveBy(0, -1).up().idle(20).clickOk();
    EXPECT_EQ(run(shorter), "short");
    EXPECT_NE(okRegion(), shown);
}

// Names the file system gives with no 8-bit form, or with the program's separator "\" in them,
// are listed with "?" and lead nowhere: a press gives the name box nothing, a double press neither
// returns them nor enters them, so no other file or folder is ever reached through them.
class ShownOnlyNames : public FileDialogTest {
protected:
    void SetUp() override {
        FileDialogTest::SetUp();
        touch("back\\slash.bmp");
        touch("bad\xFF.bmp");          // not UTF-8
        touch("\xE1\xBA\x9E.bmp");     // U+1E9E, above U+00FF
        touch("..\\../up.bmp");        // a folder named "..\.." (its "\" are part of the name)
        touch("\xC3\xBC/\xC3\xB6.bmp");  // "\xFC\" holding "\xF6.bmp", in UTF-8 on disk
    }
};

TEST_F(ShownOnlyNames, AreListedWithQuestionMarksAndReported) {
    auto area = std::make_unique<ScrollArea>();
    const std::vector<int> shownOnly = listDirectory(*area, "", "*.bmp");
    EXPECT_EQ(items(*area), (std::vector<std::string>{"..\\", "..?..\\", "pics.bmp\\", "sub\\", "\xFC\\", "?.bmp",
                                                      "a.bmp", "b.bmp", "back?slash.bmp", "bad?.bmp", "pics.bmp"}));
    EXPECT_EQ(shownOnly, (std::vector<int>{2, 6, 9, 10}));
}

TEST_F(ShownOnlyNames, AreNeitherPickedNorEntered) {
    // Items: 1 "..\", 2 "..?..\", 3 "pics.bmp\", 4 "sub\", 5 "\xFC\", 6 "?.bmp", 7 "a.bmp", 8 "b.bmp",
    // 9 "back?slash.bmp", 10 "bad?.bmp", 11 "pics.bmp".
    struct Case { const char* name; Script script; std::string result; };
    const Case cases[] = {
        {"a press gives the name box nothing", Script().idle().type("k").pickItem(9).focusNameBox().type("z").clickOk(),
         "z"},
        {"after a usable pick too", Script().idle().pickItem(7).pickItem(6).focusNameBox().type("z").clickOk(), "z"},
        {"a double press returns nothing",
         Script().idle().enterItem(10).clickOk().focusNameBox().type("z").clickOk(), "z"},
        {"a folder is not entered", Script().idle().enterItem(2).clickOk().pickItem(7).clickOk(), "a.bmp"},
        {"a usable 8-bit folder is, and its file picked", Script().idle().enterItem(5).enterItem(2), "\xFC\\\xF6.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.script), c.result);
    }
}

// Typed on a German layout: "b", "\xE4" (the layout sends its UTF-8), Backspace, "a", "\xFC". One
// byte a character, so Backspace takes the whole "\xE4" and the name is the three 8-bit characters.
TEST_F(FileDialogTest, TypedLayoutCharactersAreOneByteEach) {
    constexpr int kKeyApostrophe = 52, kKeyLeftBracket = 47;  // where the layout has "\xE4" and "\xFC"
    const Script script = Script()
                              .idle()
                              .type("b")
                              .key(kKeyApostrophe, "\xC3\xA4")
                              .key(platform::KeyBackspace)
                              .type("a")
                              .key(kKeyLeftBracket, "\xC3\xBC")
                              .clickOk();
    EXPECT_EQ(run(script), "ba\xFC");
}

// Typing faster than the frames come, as on a busy machine: presses and releases pile up between two
// frames. Every press types once, in the order the keys went down.
TEST_F(FileDialogTest, KeysTypedBetweenTwoFramesAreNeverLost) {
    const auto d = Script::letterDown;
    const auto u = Script::letterUp;
    struct Case {
        const char* name;
        Script script;
        const char* typed;
    };
    const Case cases[] = {
        {"each key down and up between two frames", Script().idle().tapEach("second"), "second"},
        {"a word between two frames",
         Script().idle().inOneFrame({d('s'), u('s'), d('e'), u('e'), d('c'), u('c'), d('o'), u('o'), d('n'), u('n'),
                                     d('d'), u('d')}),
         "second"},
        {"the same letter twice between two frames",
         Script().idle().tapEach("s").inOneFrame({d('e'), u('e'), d('e'), u('e')}).tapEach("d"), "seed"},
        {"released again and pressed again between two frames",
         Script().idle().inOneFrame({d('e')}).inOneFrame({u('e'), d('e'), u('e')}).idle().tapEach("k"), "eek"},
        {"keys overlapping, released out of order",
         Script().idle().inOneFrame({d('s'), d('e'), u('s'), d('c'), u('c'), u('e')}), "sec"},
        {"a held key's repeats type it once",
         Script().idle().inOneFrame({d('a')}).inOneFrame({d('a')}).inOneFrame({d('a'), d('a')}).inOneFrame({u('a')}),
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = c.script;
        EXPECT_EQ(run(script.idle().clickOk()), c.typed);
    }
}

// A Return tapped between two frames confirms as one held across a frame does.
TEST_F(FileDialogTest, ReturnTappedBetweenTwoFramesConfirms) {
    const Script script = Script().idle().pickItem(5).inOneFrame(
        {inputEvent(InputEvent::KeyDown, platform::KeyReturn), inputEvent(InputEvent::KeyUp, platform::KeyReturn)});
    EXPECT_EQ(run(Script(script).idle()), "b.bmp");
}
