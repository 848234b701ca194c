// The controls a table puts into its cells and over its right edge for editing by touch: the
// delete (or insert) control, the reorder control, the "Delete" confirmation button and the
// section index. Each finds its table and row through the view tree when touched, so a cell
// that moves to another row needs no update.
#pragma once

#include <string>

#include "ui/UIControl.h"
#include "ui/UITableView.h"

namespace zr::ui {

/// The round control at a row's left in editing mode: red with a bar to delete (turned upright
/// while the row's "Delete" button shows), green with a cross to insert.
class TableEditingControl : public UIControl {
public:
    TableEditingControl() : UIControl(CGRectZero) {}
    bool inserts() const { return insert_; }
    void setInserts(bool insert);
    bool turned() const { return turned_; }
    void setTurned(bool turned);
    // The round control takes the finger, not the rest of its strip: in a row that does not
    // make room for it, the row's text beside it stays the row's.
    bool pointInsideWithEvent(CGPoint point, UIEvent* event) const override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;
    /// "Delete TEXT" (or "Insert TEXT"), TEXT being the row's.
    std::vector<ShownText> shownTexts() const override;

private:
    bool insert_ = false, turned_ = false;
};

/// The three bars at a movable row's right in editing mode; dragging them moves the row.
class TableReorderControl : public UIControl {
public:
    TableReorderControl() : UIControl(CGRectZero) {}
    bool beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    // The table's drag would scroll instead of moving the row.
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override;
    void drawRect(CGRect rect) override;
    /// "Reorder TEXT", TEXT being the row's.
    std::vector<ShownText> shownTexts() const override;
};

/// The red "Delete" button that confirms a row's delete.
class TableDeleteConfirmationButton : public UIControl {
public:
    static constexpr CGFloat kWidth = 64;
    static constexpr CGFloat kHeight = 30;
    TableDeleteConfirmationButton() : UIControl(CGRectZero) {}
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override;
    void drawRect(CGRect rect) override;
    std::vector<ShownText> shownTexts() const override;
};

/// The section index titles at the table's right edge, over the visible rows.
class TableSectionIndexView : public UIControl {
public:
    static constexpr CGFloat kWidth = 24;
    TableSectionIndexView() : UIControl(CGRectZero) {}
    bool beginTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouchWithEvent(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    bool preventsRecognitionBy(const UIGestureRecognizer& recognizer) const override;
    void drawRect(CGRect rect) override;
    /// Each title over its place.
    std::vector<ShownText> shownTexts() const override;
    /// Where title `index` stands, in the index's coordinates.
    CGRect rectForTitle(long index) const;

private:
    long titleAt(CGFloat y) const;
    void touched(UITouch& touch);
    bool touching_ = false;
};

}  // namespace zr::ui
