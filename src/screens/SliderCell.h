// A table row with a caption and a slider that reports its value once, when the finger lifts. Reuse identifier
// "SliderCell". A screen binds a reused cell through `setValueChangedAction`, which first drops every value-changed
// action of the row the cell showed before. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/UILabel.h"
#include "ui/UISlider.h"
#include "ui/UITableView.h"

namespace zr {

class SliderCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SliderCell";

    /// Dequeues a free cell of `table`, or makes one.
    static std::shared_ptr<SliderCell> dequeueOrCreate(ui::UITableView& table);

    SliderCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);

    std::shared_ptr<ui::UILabel> cellLabel();
    std::shared_ptr<ui::UISlider> cellSlider();

    /// Removes every value-changed action of the control, then adds this one.
    void setValueChangedAction(platform::Target target, std::string selector, ui::UIControl::Action action);

    void layoutSubviews() override;

private:
    void build();

    std::shared_ptr<ui::UILabel> caption_;
    std::shared_ptr<ui::UISlider> control_;
};

}  // namespace zr
