// The window list and its records: creating and closing windows, finding them by id, and the
// toolkit's single state instance with its reset. Owns `toolkit` and every GuiWindow record.
#include "toolkit/window.h"

#include <algorithm>

#include "toolkit/animation.h"

ToolkitState toolkit;

void resetToolkitState() {
    toolkit = ToolkitState{};
}

GuiWindow* findWindow(int32_t id) {
    if (id == 0) return nullptr;
    for (const auto& window : toolkit.windowList) {
        if (window->id == id) return window.get();
    }
    return nullptr;
}

GuiWindow* activeWindowRecord() {
    return findWindow(toolkit.activeWindow);
}

bool isActiveWindow(const GuiWindow& window) {
    return toolkit.activeWindow != 0 && toolkit.activeWindow == window.id;
}

std::vector<int32_t> windowIds() {
    std::vector<int32_t> ids;
    ids.reserve(toolkit.windowList.size());
    for (const auto& window : toolkit.windowList) ids.push_back(window->id);
    return ids;
}

int32_t createWindow(int16_t x, int16_t y, int16_t width, int16_t height, const std::string& title) {
    auto record = std::make_unique<GuiWindow>();
    GuiWindow& window = *record;
    toolkit.windowList.push_back(std::move(record));
    toolkit.windowCounter += 1;
    window.id = toolkit.windowCounter;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    window.title = title;
    // Taken from the frame composed last, which does not show the new window yet.
    startAnimation(window, toolkit.createAnimation);
    return window.id;
}

void closeWindow(int32_t id) {
    auto& list = toolkit.windowList;
    auto found = std::find_if(list.begin(), list.end(),
                              [id](const std::unique_ptr<GuiWindow>& w) { return w->id == id; });
    if (found == list.end()) return;
    if (toolkit.activeWindow == id) toolkit.activeWindow = 0;
    // The close animation keeps only the id; it never reaches the record after this call.
    startAnimation(**found, toolkit.closeAnimation);
    list.erase(found);
}
