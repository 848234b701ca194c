// A table row with a caption and a text field beside it. The caption is exactly as wide as
// its text; the field starts at `labelRatio` of the row's width, so a long caption runs under
// the field rather than moving it; the field's text then starts after the caption, so that a
// long value is cut rather than drawn over it. Reuse identifier "TextFieldCell". Main thread
// only.
#pragma once

#include <memory>

#include "ui/UILabel.h"
#include "ui/UITableView.h"
#include "ui/UITextField.h"

namespace zr {

class TextFieldCell : public ui::UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TextFieldCell";

    /// Dequeues a free cell of `table`, or makes one.
    static std::shared_ptr<TextFieldCell> dequeueOrCreate(ui::UITableView& table);

    TextFieldCell(ui::UITableViewCellStyle style, std::string reuseIdentifier);

    /// The caption; stands in for the standard cell label of the same name.
    std::shared_ptr<ui::UILabel> textLabel();
    std::shared_ptr<ui::UITextField> textField();
    float labelRatio() const { return labelRatio_; }
    /// Takes effect at the next layout.
    void setLabelRatio(float ratio);

    void layoutSubviews() override;

private:
    void build();

    std::shared_ptr<ui::UILabel> caption_;
    std::shared_ptr<ui::UITextField> field_;
    /// Keeps the field's text clear of a caption that runs under it.
    std::shared_ptr<ui::UIView> spacer_;
    float labelRatio_ = 0.4f;
};

}  // namespace zr
