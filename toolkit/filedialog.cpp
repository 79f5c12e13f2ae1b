// The modal file dialog: its own frame loop over a dimmed snapshot of the screen, a folder
// listing to browse, a name box and "OK". Owns the dialog window for the length of one call.
#include "toolkit/filedialog.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "toolkit/manager.h"
#include "toolkit/skin.h"
#include "toolkit/window.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/scrollarea.h"
#include "toolkit/widgets/textbox.h"

namespace {

constexpr int kListingNumber = 1;  // folder listings are used by nobody else

bool containsBackslash(const std::string& text) { return text.find('\\') != std::string::npos; }

bool isShownOnly(const std::vector<int>& shownOnly, int item) {
    return std::find(shownOnly.begin(), shownOnly.end(), item) != shownOnly.end();
}

// The folder one level up. A copy of the folder is cut down to its last "name\" and that many
// characters come off the end, so "" and one-level folders both go to "": the dialog never
// climbs above the folder it was started in.
std::string parentFolder(const std::string& folder) {
    std::string copy = folder;
    while (std::count(copy.begin(), copy.end(), '\\') > 1) copy.erase(0, copy.find('\\') + 1);
    return folder.substr(0, folder.size() - copy.size());
}

// Colours the item just added.
void tint(ScrollArea& area, int red, int green, int blue) {
    ListItem& item = area.items.back();
    item.red = static_cast<uint8_t>(red);
    item.green = static_cast<uint8_t>(green);
    item.blue = static_cast<uint8_t>(blue);
}

void closeDialog(int32_t dialog, int32_t savedActive) {
    closeWindow(dialog);
    toolkit.activeWindow = savedActive;
}

void drawDialogFrame(int32_t dialog) {
    const int backdrop = skinSprite(SlotBackdrop);
    platform::clearScreen(0);
    platform::beginQuads();
    platform::drawQuad(backdrop, 0.0f, 0.0f, 100);
    if (GuiWindow* window = findWindow(dialog)) drawWindow(*window);
    platform::endQuads();
    platform::startDrawing(platform::kScreenTarget);
    platform::box(platform::mouseX() - 2, platform::mouseY() - 2, 5, 5, 255);
    platform::stopDrawing();
    platform::flip();
}

}  // namespace

std::vector<int> listDirectory(ScrollArea& area, const std::string& folder, const std::string& pattern) {
    clearListItems(area);
    area.selected = 0;
    std::vector<int> shownOnly;

    if (platform::examineDirectory(kListingNumber, folder, "")) {
        while (platform::nextDirectoryEntry(kListingNumber)) {
            const std::string name = platform::directoryEntryName(kListingNumber);
            if (!platform::directoryEntryIsDirectory(kListingNumber) || name == ".") continue;
            if (!addListItem(area, name + "\\")) break;
            tint(area, 200, 200, 255);
            if (!platform::directoryEntryIsExact(kListingNumber)) shownOnly.push_back(area.itemCount());
        }
        platform::finishDirectory(kListingNumber);
    }
    if (platform::examineDirectory(kListingNumber, folder, pattern)) {
        while (platform::nextDirectoryEntry(kListingNumber)) {
            const std::string name = platform::directoryEntryName(kListingNumber);
            if (name == "." || name == "..") continue;
            if (!addListItem(area, name)) break;
            tint(area, 200, 255, 200);
            if (!platform::directoryEntryIsExact(kListingNumber)) shownOnly.push_back(area.itemCount());
        }
        platform::finishDirectory(kListingNumber);
    }
    return shownOnly;
}

DialogResult fileDialog(const std::string& startFolder, const std::string& pattern) {
    std::string folder = startFolder;
    const int32_t savedActive = toolkit.activeWindow;
    std::vector<int> shownOnly;  // items whose names the file system gives only with "?"

    // The back buffer still holds the last frame shown: that picture, dimmed, is the backdrop.
    const int backdrop = skinSprite(SlotBackdrop);
    platform::grabSprite(backdrop, 0, 0, toolkit.screenWidth, toolkit.screenHeight);
    platform::makeQuad(backdrop);

    const int32_t dialog = createWindow(0, 0, 400, 280, "File Dialog");
    {
        GuiWindow* window = findWindow(dialog);
        if (window == nullptr) return DialogResult{};
        window->x = static_cast<int16_t>(toolkit.screenWidth / 2 - window->width / 2);
        window->y = static_cast<int16_t>(toolkit.screenHeight / 2 - window->height / 2);
        window->maximizeButtonState = -1;
        window->minimizeButtonState = -1;
        addScrollArea(*window, 10, 40, 380, 170);
        shownOnly = listDirectory(*window->scrollAreas.find(1), folder, pattern);
        addLabel(*window, 10, 210, folder);
        addTextBox(*window, 10, 250, 310, 15, "");
        window->textBoxes.find(1)->active = 1;
        addButton(*window, 330, 250, 50, 25, "OK", -1);
    }

    for (;;) {
        const platform::WindowEvent event = platform::pollEvent();
        if (event == platform::WindowEvent::Close) {
            closeDialog(dialog, savedActive);
            return DialogResult{DialogOutcome::QuitRequested, {}};
        }
        if (event == platform::WindowEvent::Other) continue;

        drawDialogFrame(dialog);
        platform::examineKeyboard();
        platform::examineMouse();
        updateToolkit();
        toolkit.activeWindow = dialog;

        // Found again every frame: the update may have changed the window list.
        GuiWindow* window = findWindow(dialog);
        if (window == nullptr) {
            toolkit.activeWindow = savedActive;
            return DialogResult{};
        }
        // The dialog's widgets are the first of each kind in its window.
        ScrollArea& list = *window->scrollAreas.find(1);
        TextBox& nameBox = *window->textBoxes.find(1);
        Label& folderLabel = *window->labels.find(1);

        // Each query runs every frame, so a release is never left over for a later frame.
        const bool listConfirmed = list.state == PointerDoublePressed;
        const bool okClicked = window->buttons[1].state == PointerReleased;
        const bool returnReleased = platform::keyReleased(platform::KeyReturn);
        if (listConfirmed || okClicked || returnReleased) {
            const std::string& item = itemText(list, list.selected);
            if (list.selected == 0) {
                const DialogResult result{DialogOutcome::Chosen, folder + nameBox.text};
                closeDialog(dialog, savedActive);
                return result;
            }
            if (containsBackslash(item)) {
                // A folder shown with "?" is not entered: its name would lead to another folder.
                if (!isShownOnly(shownOnly, list.selected)) {
                    const std::string next = item == "..\\" ? parentFolder(folder) : folder + item;
                    shownOnly = listDirectory(list, next, pattern);
                    folder = next;
                    folderLabel.text = next;
                }
            } else if (!nameBox.text.empty()) {
                const DialogResult result{DialogOutcome::Chosen, folder + nameBox.text};
                closeDialog(dialog, savedActive);
                return result;
            }
        }

        // A file shown with "?" gives the name box nothing, like a press below the items: saved
        // under that name the picture would land in another file.
        if (list.state == PointerPressed && !containsBackslash(itemText(list, list.selected))) {
            const bool shownOnlyItem = isShownOnly(shownOnly, list.selected);
            nameBox.text = shownOnlyItem ? std::string() : itemText(list, list.selected);
        }

        const bool closeClicked = window->closeButtonState == 4;
        const bool escapeReleased = platform::keyReleased(platform::KeyEscape);
        if (closeClicked || escapeReleased) {
            closeDialog(dialog, savedActive);
            return DialogResult{};
        }
    }
}
