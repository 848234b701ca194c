// The expansion proxy: stands between a text field (or text view, or search
// bar) and its own delegate (the next delegate). It keeps a log of the characters typed since
// the last interruption, looks the log's end up among the snippet
// abbreviations, and on a match replaces the abbreviation in the field by
// the snippet's expansion (macros filled in), as one undoable action named
// "Quillex", with the expansion sound. Every delegate call it does not
// consume reaches the next delegate unchanged; an expansion reaches it as a
// change call whose range is the abbreviation and whose replacement is the
// expansion.
//
// Positions and lengths are UTF-16 units, as the field counts them. The
// expansion of one snippet is bounded: at most kMaxNestingDepth nested
// snippets deep, kMaxNestedExpansions nested snippets in all, and
// kMaxExpansionLength units long (longer output is cut there); the key log
// keeps its last kMaxKeyLogLength units.
// Main thread only.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Utf16.h"
#include "platform/Value.h"
#include "snippets/QXSnippetsController.h"
#include "snippets/QXText.h"
#include "ui/UIScrollView.h"
#include "ui/UISearchDisplayController.h"
#include "ui/UITextField.h"
#include "ui/UITextView.h"

namespace zr {

inline constexpr std::size_t NSNotFound = std::numeric_limits<std::size_t>::max();

class QXDelegateController : public ui::UITextFieldDelegate,
                             public ui::UITextViewDelegate,
                             public ui::UISearchBarDelegate,
                             public ui::UIScrollViewDelegate,
                             public std::enable_shared_from_this<QXDelegateController> {
public:
    static constexpr std::size_t kPasteLength = 20;
    static constexpr std::size_t kMaxKeyLogLength = 1024;
    static constexpr std::size_t kMaxNestingDepth = 8;
    static constexpr std::size_t kMaxNestedExpansions = 256;
    static constexpr std::size_t kMaxExpansionLength = 64 * 1024;

    /// init: undo support on; no key log, no chain. Uses the shared store
    /// unless `store` is given.
    explicit QXDelegateController(std::shared_ptr<QXSnippetsController> store = nullptr);

    // --- Accessors ---
    bool provideUndoSupport() const { return provideUndoSupport_; }
    void setProvideUndoSupport(bool p) { provideUndoSupport_ = p; }
    std::shared_ptr<ui::UITextFieldDelegate> nextDelegate() const { return nextDelegate_.lock(); }
    /// The delegate behind the proxy (not retained), for every delegate
    /// protocol it adopts.
    template <class D>
    void setNextDelegate(const std::shared_ptr<D>& d) {
        nextDelegate_ = std::dynamic_pointer_cast<ui::UITextFieldDelegate>(d);
        nextTextView_ = std::dynamic_pointer_cast<ui::UITextViewDelegate>(d);
        nextSearchBar_ = std::dynamic_pointer_cast<ui::UISearchBarDelegate>(d);
        nextScrollView_ = std::dynamic_pointer_cast<ui::UIScrollViewDelegate>(d);
    }
    /// The key log (nullopt until created).
    std::optional<std::string> keyLog() const;
    platform::Range lastRange() const { return lastRange_; }
    void setLastRange(platform::Range r) { lastRange_ = r; }
    bool hasLinkChain() const { return linkChain_.has_value(); }
    std::size_t linkChainCount() const { return linkChain_ ? linkChain_->size() : 0; }
    /// Statistics are kept only once the owner has set the dictionaries.
    const std::optional<std::map<std::string, platform::Date>>& lastUsed() const { return lastUsed_; }
    void setLastUsed(std::optional<std::map<std::string, platform::Date>> m) { lastUsed_ = std::move(m); }
    const std::optional<std::map<std::string, std::int64_t>>& useCount() const { return useCount_; }
    void setUseCount(std::optional<std::map<std::string, std::int64_t>> m) { useCount_ = std::move(m); }
    const std::shared_ptr<QXSnippetsController>& store() const { return store_; }

    /// Where date codes are formatted (default: the host's locale and time zone).
    void setDateEnvironment(QXDateEnvironment env) { dateEnvironment_ = std::move(env); }
    const QXDateEnvironment& dateEnvironment() const { return dateEnvironment_; }

    // --- Own operations ---
    void initController();
    void resetKeyLog();
    void clearKeyLog();
    void willEnterForeground();
    static bool snippetsAreShared();
    static bool isQuillexTouchInstalled();

    platform::Value settings();
    platform::Value valueForSetting(const std::string& key);
    bool boolForSetting(const std::string& key);

    /// The expansion for the key log, with the matched snippet and the
    /// cursor distance from the end (NSNotFound without a marker); nullopt
    /// when nothing matches.
    std::optional<std::u16string> handleAbbreviationSnippetCursorPosition(const std::u16string& keyLog,
                                                                          QXSnippetPtr& snippet,
                                                                          std::size_t* cursorPosition);
    std::optional<std::u16string> pasteSnippetForAbbreviationAbbreviationModeReplacementModeCurrentEventCursorPosition(
        const QXSnippetPtr& snippet, const std::u16string& abbreviation, std::int32_t abbreviationMode,
        int replacementMode, const void* currentEvent, std::size_t* cursorPosition);
    void updateStats(const QXSnippet& snippet);

    /// The undoable replacement of `oldRange` (holding `oldText`) by `newText`.
    void setTextFieldTextFieldTextOldRangeOldTextNewRangeNewText(ui::UITextField& textField, std::u16string text,
                                                                 platform::Range oldRange,
                                                                 const std::u16string& oldText,
                                                                 platform::Range newRange,
                                                                 const std::u16string& newText);
    void setSearchBarSearchBarTextOldRangeOldTextNewRangeNewText(ui::UISearchBar& searchBar, std::u16string text,
                                                                 platform::Range oldRange,
                                                                 const std::u16string& oldText,
                                                                 platform::Range newRange,
                                                                 const std::u16string& newText);
    void setTextViewTextViewTextOldRangeOldTextNewRangeNewText(ui::UITextView& textView, std::u16string text,
                                                               platform::Range oldRange, const std::u16string& oldText,
                                                               platform::Range newRange, const std::u16string& newText);

    // --- Macros ---
    /// Fills in the macros of `plainText` for `snippet` (may be null) typed as
    /// `abbreviation`; `cursorPosition` gets the index of the first "%|"
    /// (removed) or NSNotFound.
    void formatPlainTextFormatFormattedTextGetCursorPositionOfSnippetAbbreviationAbbreviationMode(
        std::u16string& plainText, std::optional<platform::Data>* formattedText, std::size_t* cursorPosition,
        const QXSnippet* snippet, const std::u16string& abbreviation, std::int32_t abbreviationMode);
    /// Rewrites the codes of `text` in place; caseConversion 0 none, 1 all
    /// upper, 2 first upper, 3 first lower.
    void qxReplaceDateFormattersWithDateLocaleCaseConversionMode(std::u16string& text, platform::Date date,
                                                                 const platform::Value& locale, int caseConversion);
    /// Every occurrence of `code` in `text` becomes `date` formatted with `pattern`.
    void replaceOldDateFormatWithNewInStringForDate(const std::u16string& code, const std::u16string& pattern,
                                                    std::u16string& text, platform::Date date) const;

    // --- Text field delegate ---
    bool textFieldShouldBeginEditing(ui::UITextField& textField) override;
    void textFieldDidBeginEditing(ui::UITextField& textField) override;
    bool textFieldShouldEndEditing(ui::UITextField& textField) override;
    void textFieldDidEndEditing(ui::UITextField& textField) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::UITextField& textField, platform::Range range,
                                                                 const std::string& string) override;
    bool textFieldShouldClear(ui::UITextField& textField) override;
    bool textFieldShouldReturn(ui::UITextField& textField) override;

    // --- Text view delegate ---
    bool textViewShouldBeginEditing(ui::UITextView& textView) override;
    void textViewDidBeginEditing(ui::UITextView& textView) override;
    bool textViewShouldEndEditing(ui::UITextView& textView) override;
    void textViewDidEndEditing(ui::UITextView& textView) override;
    bool textViewShouldChangeTextInRangeReplacementText(ui::UITextView& textView, platform::Range range,
                                                        const std::string& text) override;
    void textViewDidChange(ui::UITextView& textView) override;
    void textViewDidChangeSelection(ui::UITextView& textView) override;

    // --- Search bar delegate ---
    bool searchBarShouldBeginEditing(ui::UISearchBar& searchBar) override;
    bool searchBarShouldEndEditing(ui::UISearchBar& searchBar) override;
    void searchBarTextDidBeginEditing(ui::UISearchBar& searchBar) override;
    void searchBarTextDidEndEditing(ui::UISearchBar& searchBar) override;
    void searchBarSelectedScopeButtonIndexDidChange(ui::UISearchBar& searchBar, long index) override;
    void searchBarTextDidChange(ui::UISearchBar& searchBar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::UISearchBar& searchBar) override;
    void searchBarCancelButtonClicked(ui::UISearchBar& searchBar) override;
    void searchBarBookmarkButtonClicked(ui::UISearchBar& searchBar) override;
    void searchBarResultsListButtonClicked(ui::UISearchBar& searchBar) override;
    bool searchBarShouldChangeTextInRangeReplacementText(ui::UISearchBar& searchBar, platform::Range range,
                                                         const std::string& text) override;

    // --- Scroll view delegate (forwarded only) ---
    void scrollViewDidScroll(ui::UIScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDraggingWillDecelerate(ui::UIScrollView& scrollView, bool decelerate) override;
    void scrollViewWillBeginDecelerating(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(ui::UIScrollView& scrollView) override;
    void scrollViewDidEndZoomingWithViewAtScale(ui::UIScrollView& scrollView, ui::UIView* view, double scale) override;
    bool scrollViewShouldScrollToTop(ui::UIScrollView& scrollView) override;
    void scrollViewDidScrollToTop(ui::UIScrollView& scrollView) override;
    std::shared_ptr<ui::UIView> viewForZoomingInScrollView(ui::UIScrollView& scrollView) override;

private:
    template <class Control>
    bool roadOfOneKeystroke(Control& control, platform::Range range, const std::string& string);
    template <class Control>
    void setControlText(Control& control, std::u16string text, platform::Range oldRange, const std::u16string& oldText,
                        platform::Range newRange, const std::u16string& newText);

    bool expandImmediately();
    bool playSound();

    std::shared_ptr<QXSnippetsController> store_;
    std::optional<std::u16string> keyLog_;
    platform::Range lastRange_{NSNotFound, 0};
    std::optional<std::vector<const QXSnippet*>> linkChain_;
    std::optional<std::map<std::string, platform::Date>> lastUsed_;
    std::optional<std::map<std::string, std::int64_t>> useCount_;
    std::weak_ptr<ui::UITextFieldDelegate> nextDelegate_;
    std::weak_ptr<ui::UITextViewDelegate> nextTextView_;
    std::weak_ptr<ui::UISearchBarDelegate> nextSearchBar_;
    std::weak_ptr<ui::UIScrollViewDelegate> nextScrollView_;
    bool provideUndoSupport_ = true;
    QXDateEnvironment dateEnvironment_;
    std::size_t nestedBudget_ = kMaxNestedExpansions;
};

/// `text` without the first occurrence of `part` (unchanged when absent).
std::u16string QXStringByDeletingFirstOccurenceOfString(const std::u16string& text, const std::u16string& part);

}  // namespace zr
