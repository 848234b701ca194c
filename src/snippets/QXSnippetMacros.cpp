// The macro language of snippet expansions: "%" codes for dates (with
// arithmetic and free patterns), the clipboard, other snippets, a literal
// percent sign and the cursor marker, and case adaptation to the typed
// abbreviation. Works on UTF-16 text, as positions are counted in units.
#include <algorithm>

#include "platform/Clock.h"
#include "snippets/QXDelegateController.h"
#include "ui/UIPasteboard.h"

namespace zr {

namespace {

// Limited to ASCII on purpose of the scanner below: an accented letter right after a code ends it.
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Folds only the text, so `word` must be given in lower case. The length is checked by subtraction
// after the range test, which keeps it from wrapping around.
bool startsWithIgnoringCase(const std::u16string& text, std::size_t at, std::u16string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char16_t c = text[at + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Pairs a percent code with the date pattern given to qxFormatDate. No code occurs inside another,
// as "%1m" does not contain "%m", so the table's order does not affect the result.
struct DateCode {
    const char16_t* code;
    const char16_t* pattern;
};
// Left column of the table first, then "%H" and the right column.
constexpr DateCode kDateCodes[] = {
    {u"%Y", u"yyyy"}, {u"%y", u"yy"},  {u"%B", u"MMMM"}, {u"%b", u"MMM"}, {u"%m", u"MM"},  {u"%1m", u"M"},
    {u"%A", u"EEEE"}, {u"%a", u"EEE"}, {u"%d", u"dd"},   {u"%H", u"HH"},  {u"%I", u"hh"},  {u"%1H", u"H"},
    {u"%1I", u"h"},   {u"%M", u"mm"},  {u"%1M", u"m"},   {u"%S", u"ss"},  {u"%1S", u"s"},  {u"%p", u"a"},
    {u"%e", u"d"},
};

std::u16string firstCharacterMapped(const std::u16string& text, bool upper, const std::string& locale) {
    if (text.empty()) return text;
    // A leading high surrogate takes its second unit along, so a character outside the basic plane
    // is mapped whole and not cut in half.
    std::size_t first = (text.size() > 1 && text[0] >= 0xD800 && text[0] <= 0xDBFF) ? 2 : 1;
    std::u16string head = text.substr(0, first);
    head = upper ? qxUppercase(head, locale) : qxLowercase(head, locale);
    return head + text.substr(first);
}

}  // namespace

std::u16string QXStringByDeletingFirstOccurenceOfString(const std::u16string& text, const std::u16string& part) {
    // An empty part would be found at position 0, so it is treated as not found.
    auto at = part.empty() ? std::u16string::npos : text.find(part);
    if (at == std::u16string::npos) return text;
    std::u16string out = text;
    out.erase(at, part.size());
    return out;
}

void QXDelegateController::replaceOldDateFormatWithNewInStringForDate(const std::u16string& code,
                                                                      const std::u16string& pattern,
                                                                      std::u16string& text, platform::Date date) const {
    // Returns early so that the date is formatted only when the code is present.
    if (text.find(code) == std::u16string::npos) return;
    std::u16string formatted = qxFormatDate(date, pattern, dateEnvironment_);
    std::size_t at = 0;
    while ((at = text.find(code, at)) != std::u16string::npos) {
        text.replace(at, code.size(), formatted);
        // Continues behind the inserted text, which is therefore not searched again.
        at += formatted.size();
    }
}

// Expands one snippet's text in place. Nested snippets come back through here from the macro
// scanner, with linkChain_ holding the snippets that are currently open, innermost last.
void QXDelegateController::formatPlainTextFormatFormattedTextGetCursorPositionOfSnippetAbbreviationAbbreviationMode(
    std::u16string& plainText, std::optional<platform::Data>* formattedText, std::size_t* cursorPosition,
    const QXSnippet* snippet, const std::u16string& abbreviation, std::int32_t abbreviationMode) {
    if (!linkChain_) linkChain_.emplace();
    // The loop guard, and the bounds on nesting: a snippet already being
    // expanded, or one past the depth or count limits, contributes nothing.
    bool repeated = snippet && std::find(linkChain_->begin(), linkChain_->end(), snippet) != linkChain_->end();
    if (repeated || linkChain_->size() >= kMaxNestingDepth) {
        plainText.clear();
        if (formattedText) formattedText->reset();
        if (cursorPosition) *cursorPosition = NSNotFound;
        return;
    }
    // Pushed after the guard, so the early return has nothing to pop; the pop at the end is tied
    // to the same condition.
    if (snippet) linkChain_->push_back(snippet);

    int caseConversion = 0;
    // Case follows the typed abbreviation only in mode 2 and only if the text is entirely lower
    // case; text with capitals of its own is kept as written.
    if (abbreviationMode == 2 && plainText == qxLowercase(plainText, dateEnvironment_.locale)) {
        // "SIG" gives 1, "Sig" gives 2 and "sig" gives 3. A single "S" gives 2, since one capital
        // cannot be told from a capitalised word.
        if (abbreviation.size() >= 2 && abbreviation == qxUppercase(abbreviation, dateEnvironment_.locale))
            caseConversion = 1;
        else if (!abbreviation.empty() &&
                 firstCharacterMapped(abbreviation, true, dateEnvironment_.locale) == abbreviation)
            caseConversion = 2;
        else
            caseConversion = 3;
    }

    platform::Date date = platform::Clock::current().wallNow();
    qxReplaceDateFormattersWithDateLocaleCaseConversionMode(plainText, date, platform::Value(), caseConversion);

    // Searched after the macros are expanded, so the position counts in the final text. "Dear %|,"
    // becomes "Dear ," with the cursor at 5; the scanner leaves "%|" alone because no letter
    // follows the percent sign.
    std::size_t marker = plainText.find(u"%|");
    if (marker != std::u16string::npos) plainText.erase(marker, 2);
    if (cursorPosition) *cursorPosition = marker == std::u16string::npos ? NSNotFound : marker;

    if (snippet && !linkChain_->empty()) linkChain_->pop_back();
}

// Scans from left to right and rewrites each code in place, moving `scan` behind what has been
// dealt with. Case conversion comes last and covers the inserted text too.
void QXDelegateController::qxReplaceDateFormattersWithDateLocaleCaseConversionMode(std::u16string& text,
                                                                                   platform::Date date,
                                                                                   const platform::Value&,
                                                                                   int caseConversion) {
    // Date arithmetic accumulates here and affects only the codes after it: in "%d %@+1D%d" the
    // first day is today's and the second tomorrow's.
    platform::Date inUse = date;
    std::size_t scan = 0;
    while (scan < text.size()) {
        // Checked on every round, as clipboard text and nested snippets can make the text grow
        // quickly.
        if (text.size() > kMaxExpansionLength) {
            text.resize(kMaxExpansionLength);
            break;
        }
        std::size_t start = text.find(u'%', scan);
        if (start == std::u16string::npos) break;
        std::size_t i = start + 1;
        if (i < text.size() && text[i] == u'%') {  // "%%"
            text.replace(start, 2, u"%");
            // Steps over the remaining percent sign, so "%%d" ends as a literal "%d" and not as a
            // date.
            scan = start + 1;
            continue;
        }
        while (i < text.size() && isAsciiDigit(text[i])) ++i;
        // Equals start + 1 when no digits follow the percent sign, which the clipboard and snippet
        // macros require.
        const std::size_t lettersAt = i;

        // Date arithmetic: "%@" followed by signed amounts with unit letters.
        if (i < text.size() && text[i] == u'@') {
            std::size_t j = i + 1;
            while (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
                bool negative = text[j] == u'-';
                std::size_t k = j + 1;
                long amount = 0;
                bool digits = false;
                while (k < text.size() && isAsciiDigit(text[k])) {
                    // Stops growing at nine digits, at most 999999999, so it fits even a 32-bit
                    // long. Further digits are read but ignored.
                    if (amount < 100000000) amount = amount * 10 + (text[k] - u'0');
                    digits = true;
                    ++k;
                }
                if (k >= text.size()) {
                    if (!digits) j = k;  // a sign at the end: dropped with the code
                    break;
                }
                QXCalendarUnit unit;
                switch (text[k]) {
                    case u'Y': unit = QXCalendarUnit::Year; break;
                    case u'M': unit = QXCalendarUnit::Month; break;
                    case u'D': unit = QXCalendarUnit::Day; break;
                    case u'h': unit = QXCalendarUnit::Hour; break;
                    case u'm': unit = QXCalendarUnit::Minute; break;
                    case u's': unit = QXCalendarUnit::Second; break;
                    // Leaves the loop as well as the switch. `j` still points at the sign, so
                    // "%@+5x" loses just "%@" and keeps "+5x".
                    default: goto arithmeticDone;
                }
                // A sign without a number adds nothing: the amount is skipped.
                if (digits) inUse = qxAddToDate(inUse, unit, negative ? -amount : amount, dateEnvironment_);
                j = k + 1;
            }
        arithmeticDone:
            text.erase(start, j - start);
            scan = start;
            continue;
        }

        // Free date pattern: "%date:PATTERN%".
        if (startsWithIgnoringCase(text, lettersAt, u"date") && lettersAt + 4 < text.size() &&
            text[lettersAt + 4] == u':') {
            std::size_t close = text.find(u'%', lettersAt + 5);
            if (close != std::u16string::npos) {
                // In "%date:yyyy%" at position 0, lettersAt is 1 and close is 10, so the pattern
                // starts at 6 and has 10 - 1 - 5 = 4 units.
                std::u16string pattern = text.substr(lettersAt + 5, close - lettersAt - 5);
                std::u16string formatted = qxFormatDate(inUse, pattern, dateEnvironment_);
                text.replace(start, close + 1 - start, formatted);
                scan = start + 1;
                continue;
            }
        }

        while (i < text.size() && isAsciiLetter(text[i])) ++i;
        if (i == start + 1) {  // a lone "%": left as written
            scan = start + 1;
            continue;
        }

        // The clipboard.
        if (lettersAt == start + 1 &&
            (startsWithIgnoringCase(text, lettersAt, u"clipboard") || startsWithIgnoringCase(text, lettersAt, u"pasteboard"))) {
            // The length includes the percent sign: 1 + 9 for "clipboard" and 1 + 10 for
            // "pasteboard". Letters after the word stay in the text.
            std::size_t codeLength = startsWithIgnoringCase(text, lettersAt, u"clipboard") ? 10 : 11;
            std::u16string clip = toU16(ui::UIPasteboard::generalPasteboard()->string().value_or(""));
            text.replace(start, codeLength, clip);
            // Skips the pasted text, so percent signs on the clipboard are not read as macros.
            scan = start + clip.size();
            continue;
        }

        // A nested snippet: "%snippet:NAME%".
        if (lettersAt == start + 1 && startsWithIgnoringCase(text, lettersAt, u"snippet") && lettersAt + 7 < text.size() &&
            text[lettersAt + 7] == u':') {
            std::size_t close = text.find(u'%', lettersAt + 8);
            // An empty name is not looked up and falls through to the date codes.
            if (close != std::u16string::npos && close > lettersAt + 8) {
                std::u16string name = text.substr(lettersAt + 8, close - lettersAt - 8);
                std::u16string result;
                auto matches = store_->snippetsForAbbreviation(toU8(name));
                if (matches.empty()) {
                    // An unknown name is put back as a macro, and the scan moves past it so that
                    // it is not looked up again.
                    result = u"%snippet:" + name + u"%";
                } else if (nestedBudget_ > 0) {
                    // Each nested expansion uses up one unit of the budget; once it is spent, the
                    // macro is replaced by nothing.
                    --nestedBudget_;
                    const auto& nested = matches.front();
                    result = toU16(nested->plainSnippetReplacementWithSimplifications(false).value_or(""));
                    std::optional<platform::Data> formatted;
                    std::size_t nestedCursor = NSNotFound;
                    // The name written in the macro acts as the typed abbreviation, so its case
                    // can shape the nested text. The nested call removes its own cursor marker,
                    // and that position is not used. It also starts from the current time, without
                    // the date arithmetic of the outer text.
                    formatPlainTextFormatFormattedTextGetCursorPositionOfSnippetAbbreviationAbbreviationMode(
                        result, &formatted, &nestedCursor, nested.get(), name, nested->abbreviationMode());
                }
                text.replace(start, close + 1 - start, result);
                scan = start + result.size();
                continue;
            }
        }

        // Date codes, applied to the collected code.
        std::u16string code = text.substr(start, i - start);
        std::u16string rewritten = code;
        // The collected run may be longer than the code: "%Yx" becomes the year followed by "x". A
        // run without a known code stays as written.
        for (const auto& dc : kDateCodes) replaceOldDateFormatWithNewInStringForDate(dc.code, dc.pattern, rewritten, inUse);
        text.replace(start, code.size(), rewritten);
        scan = start + rewritten.size();
    }
    // Needed again after the loop, since the last replacement may have passed the limit with no
    // further round to check it.
    if (text.size() > kMaxExpansionLength) text.resize(kMaxExpansionLength);

    if (text.empty()) return;
    // Mode 3 matters for what macros insert: a text starting with "%b" may expand to "Mar" and
    // becomes "mar" for an abbreviation typed in lower case.
    switch (caseConversion) {
        case 1: text = qxUppercase(text, dateEnvironment_.locale); break;
        case 2: text = firstCharacterMapped(text, true, dateEnvironment_.locale); break;
        case 3: text = firstCharacterMapped(text, false, dateEnvironment_.locale); break;
        default: break;
    }
}

}  // namespace zr
