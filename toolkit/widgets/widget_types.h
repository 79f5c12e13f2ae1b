// The widget records of a window (buttons, labels, scroll areas, text boxes) and the table that
// holds each kind. Coordinates are relative to the window's x and y. A table numbers its slots
// 1 to 100 and never uses slot 0; the first slot whose id is 0 is the free one and ends every walk.
// A table stores only the slots that have been used, so a window costs what its widgets hold.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

struct Button {
    int32_t sprite = 0;   // sprite recorded for the button (the blank skin slot 6); not drawn
    int16_t x = 0, y = 0, width = 0, height = 0;
    std::string text;     // caption, drawn centred
    int16_t state = 0;    // 0 outside, -1 hovered with the button up, else the pointer state 1..4
    int32_t id = 0;       // 0 while the slot is free
};

struct Label {
    int16_t x = 0, y = 0;
    int16_t red = 0, green = 0, blue = 0;  // recorded white; the glyphs keep the font's colours
    std::string text;
    int32_t id = 0;
};

constexpr int kMaxListItems = 1000;

// One row of a list: its text and the colour recorded for it (kept, not drawn: the glyphs keep
// the font's colours).
struct ListItem {
    std::string text;
    uint8_t red = 255, green = 255, blue = 255;
};

struct ScrollArea {
    int16_t x = 0, y = 0, width = 0, height = 0;
    // The list, at most kMaxListItems rows. Items are numbered from 1 as `selected` counts them:
    // item j is items[j - 1]. The vector grows with the rows added and is emptied with the list.
    std::vector<ListItem> items;
    int16_t selected = 0;  // 0 = none
    float scroll = 0.0f;   // percent: 0 top of the list, 100 its end
    int16_t state = 0;
    bool showBar = false;
    int32_t id = 0;

    int itemCount() const { return static_cast<int>(items.size()); }
};

struct TextBox {
    int16_t x = 0, y = 0, width = 0, height = 0;
    std::string text;
    bool active = false;         // while the box has the keyboard focus
    int16_t selectionStart = 0;  // index where the selection was begun
    int16_t selectionEnd = 0;    // the other end; no selection while equal
    int16_t cursor = 0;          // characters before the cursor
    int16_t blink = 0;           // cursor opacity 0..255
    int16_t state = 0;
    int16_t backspaceRepeat = 0; // ticks of the Backspace hold (less 3 per repeat)
    int32_t id = 0;
};

// Reserved tables of the window record: nothing fills them, every walk ends at once.
struct ReservedWidget {
    int32_t id = 0;
};

// One kind of widget of one window. Widgets are only ever added, into the first free slot, so the
// used slots are 1, 2, 3 ... up to the first slot whose id is 0. Each used slot is its own heap
// record: a widget keeps its address while later ones are added, and an empty table costs one
// empty vector.
template <typename Widget>
class WidgetTable {
public:
    static constexpr int kSlots = 100;  // slots 1..100

    // A fresh record in the first free slot, or nullptr when all 100 are used. The caller gives it
    // its id from the kind's counter; until it does, the slot still counts as free.
    Widget* add() {
        for (auto& widget : slots_) {
            if (widget->id == 0) {
                *widget = Widget{};
                return widget.get();
            }
        }
        if (static_cast<int>(slots_.size()) >= kSlots) return nullptr;
        slots_.push_back(std::make_unique<Widget>());
        return slots_.back().get();
    }

    // The widget in a used slot, to change it; nullptr for a free slot or a number outside 1..100.
    Widget* find(int slot) {
        return slot >= 1 && slot <= size() ? slots_[static_cast<size_t>(slot - 1)].get() : nullptr;
    }

    // Reading any slot number: a free slot, slot 0 and numbers outside the table read as an empty
    // record, id 0, as the slots of a table that was never filled.
    const Widget& operator[](int slot) const {
        return slot >= 1 && slot <= size() ? *slots_[static_cast<size_t>(slot - 1)] : kEmpty;
    }

    // Used slots: the length of every walk.
    int size() const {
        int used = 0;
        while (used < static_cast<int>(slots_.size()) && slots_[static_cast<size_t>(used)]->id != 0) ++used;
        return used;
    }

    // Walks go from slot 1 upward and end at the first free slot.
    template <typename Record, typename Base>
    class Walk {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Widget;
        using difference_type = std::ptrdiff_t;
        using pointer = Record*;
        using reference = Record&;

        Walk() = default;
        explicit Walk(Base at) : at_(at) {}
        Record& operator*() const { return **at_; }
        Record* operator->() const { return at_->get(); }
        Walk& operator++() {
            ++at_;
            return *this;
        }
        Walk operator++(int) {
            Walk before = *this;
            ++at_;
            return before;
        }
        bool operator==(const Walk& other) const { return at_ == other.at_; }

    private:
        Base at_{};
    };
    using Slots = std::vector<std::unique_ptr<Widget>>;
    using iterator = Walk<Widget, typename Slots::iterator>;
    using const_iterator = Walk<const Widget, typename Slots::const_iterator>;

    iterator begin() { return iterator(slots_.begin()); }
    iterator end() { return iterator(slots_.begin() + size()); }
    const_iterator begin() const { return const_iterator(slots_.begin()); }
    const_iterator end() const { return const_iterator(slots_.begin() + size()); }

private:
    inline static const Widget kEmpty{};
    Slots slots_;  // slot n is slots_[n - 1]; slots never used are not stored
};
